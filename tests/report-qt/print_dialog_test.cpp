// The print dialog: the queue and copies the user picks reach the scheduler as one job.
#include <cups/cups.h>
#include <gtest/gtest.h>

#include <QComboBox>
#include <QDialog>
#include <QSpinBox>
#include <cstdlib>

#include "report-library/qt/report_windows.h"
#include "tests/report-qt/qt_support.h"
#include "tests/support/cups_server.h"
#include "tests/support/peer.h"

namespace ov::report::qt {
namespace {

// The copies of every job the queue holds, as the scheduler recorded them.
std::vector<int> JobCopies(const std::string& queue) {
  // Get-Jobs with which-jobs set to all also counts finished jobs, and only job-id and copies are
  // requested to keep the reply small.
  ipp_t* request = ippNewRequest(IPP_OP_GET_JOBS);
  const std::string uri = "ipp://localhost/printers/" + queue;
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_URI, "printer-uri", nullptr, uri.c_str());
  ippAddString(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "which-jobs", nullptr, "all");
  const char* wanted[] = {"job-id", "copies"};
  ippAddStrings(request, IPP_TAG_OPERATION, IPP_TAG_KEYWORD, "requested-attributes", 2, nullptr,
                wanted);
  // cupsDoRequest consumes the request and sends it to the server chosen with cupsSetServer.
  ipp_t* response = cupsDoRequest(CUPS_HTTP_DEFAULT, request, "/");
  std::vector<int> copies;
  int jobs = 0;
  // Jobs are counted by their job-id attributes, because a job whose copies attribute is missing
  // still carries an id.
  for (ipp_attribute_t* a = ippFirstAttribute(response); a; a = ippNextAttribute(response)) {
    const char* name = ippGetName(a);
    if (!name) continue;
    if (std::string(name) == "job-id") ++jobs;
    if (std::string(name) == "copies") copies.push_back(ippGetInteger(a, 0));
  }
  ippDelete(response);
  // A job without the attribute is one copy.
  while (static_cast<int>(copies.size()) < jobs) copies.push_back(1);
  return copies;
}

// EXPECT rather than ASSERT is used because this helper returns a value; on failure it returns an
// empty prepared report.
PreparedReport OnePage() {
  auto tpl = ParseTemplate(R"(<report><title height="10">
    <text x="0" y="0" w="100" h="10">Impreso desde el diálogo</text></title></report>)");
  PreparedReport prepared;
  EXPECT_TRUE(tpl);
  EXPECT_TRUE(Prepare(*tpl, PrepareInput{}, prepared).ok());
  return prepared;
}

TEST(PrintDialog, TheChosenQueueAndCopiesMakeOneJob) {
  test::CupsServer cups;
  if (!cups.why_not().empty()) OV_PEER_UNAVAILABLE("cupsd: " << cups.why_not());
  // The environment variable serves code that reads CUPS_SERVER, while cupsSetServer points this
  // process's own IPP requests at the test scheduler.
  setenv("CUPS_SERVER", cups.address().c_str(), 1);
  cupsSetServer(cups.address().c_str());
  std::string queues;
  // The handler lists every queue the dialog offers, selects prueba, asks for two copies and
  // accepts the dialog.
  testing::OnModal([&](QWidget* w) {
    if (auto* printers = w->findChild<QComboBox*>("printers")) {
      for (int i = 0; i < printers->count(); ++i)
        queues += printers->itemText(i).toStdString() + ";";
      printers->setCurrentIndex(printers->findText("prueba"));
    }
    if (auto* copies = w->findChild<QSpinBox*>("copies")) copies->setValue(2);
    testing::Grab(w, "print_dialog");
    static_cast<QDialog*>(w)->accept();
  });
  const Status s = ImprimirConDialogo(OnePage(), "", 1, "dialogo.fr3", nullptr);
  ASSERT_TRUE(s.ok()) << s.message();
  EXPECT_NE(queues.find("prueba"), std::string::npos) << queues;
  // A single spooled job whose copies attribute is 2 shows the copies travel inside the job
  // instead of becoming two jobs.
  EXPECT_EQ(cups.Spooled().size(), 1u);
  EXPECT_EQ(JobCopies("prueba"), std::vector<int>{2});

  // Cancel prints nothing and is no failure.
  testing::OnModal([](QWidget* w) { static_cast<QDialog*>(w)->reject(); });
  EXPECT_TRUE(ImprimirConDialogo(OnePage(), "", 1, "dialogo.fr3", nullptr).ok());
  EXPECT_EQ(cups.Spooled().size(), 1u);
  // The variable is cleared so that later tests in this process do not reach a scheduler that no
  // longer exists.
  unsetenv("CUPS_SERVER");
}

}  // namespace
}  // namespace ov::report::qt
