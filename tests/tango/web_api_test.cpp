// The ERP web API client against the project's stand-in of the web API, over real HTTP.
#include "service/tango/web_api.h"

#include <gtest/gtest.h>

#include <chrono>
#include <nlohmann/json.hpp>

#include "service/tango/tango.h"
#include "tests/support/fixtures.h"
#include "tests/support/log_capture.h"
#include "tests/support/standin.h"

namespace ov::tango {
namespace {

using namespace std::chrono_literals;

constexpr const char* kUser = "SUPERVISOR";
constexpr const char* kPassword = "Supervisor.2024";

class WebApiTest : public ::testing::Test {
 protected:
  // A stand-in serving the demo dictionary, with test-only behaviours.
  std::unique_ptr<test::StandIn> Start(std::vector<std::string> options = {}) {
    return std::make_unique<test::StandIn>(test::StandInOptions{
        "erp_api", "", "", (db_.folder() / "DICCIONARIO.db").string(), std::move(options)});
  }
  static WebApiClient Client(const test::StandIn& api, std::chrono::milliseconds timeout = 5s) {
    WebApiSettings s;
    s.UrlSrvDelta = api.base_url();
    s.Timeout = timeout;
    return WebApiClient(s);
  }
  static std::string SignInUrl(const test::StandIn& api) {
    return api.base_url() + "/Authentication/SignIn";
  }
  static std::string SalesParamsUrl(const test::StandIn& api, int id = 1) {
    return api.base_url() + "/Api/GetById?process=780&id=" + std::to_string(id);
  }

  test::DemoDb db_;
};

TEST_F(WebApiTest, SignInAcceptsOnlyTheUserTheErpNamesBack) {
  auto api = Start();
  const WebApiClient client = Client(*api);
  const struct {
    const char* what;
    const char* user;
    const char* password;
    bool accepted;
  } cases[] = {
      {"right user and password", kUser, kPassword, true},
      {"other demo user", "VENDEDOR", "Vendedor.2024", true},
      {"user in other capitals", "supervisor", kPassword, false},
      {"user with a trailing blank", "SUPERVISOR ", kPassword, false},
      {"wrong password", kUser, "supervisor.2024", false},
      {"unknown user", "NADIE", kPassword, false},
      {"empty password", kUser, "", false},
  };
  for (const auto& c : cases) EXPECT_EQ(client.SignIn(c.user, c.password), c.accepted) << c.what;
}

TEST_F(WebApiTest, SignInWithoutAnAddressRefusesWithoutTraffic) {
  test::LogCapture log;
  WebApiClient client(WebApiSettings{});
  EXPECT_FALSE(client.SignIn(kUser, kPassword));
  // Through the access object and the process-wide settings too.
  SetWebApiSettings({});
  EXPECT_FALSE(Tango{}.SignIn(kUser, kPassword));
  EXPECT_EQ(log.text(), "") << "nothing was attempted";
}

TEST_F(WebApiTest, SignInSendsExactlyItsThreeMembers) {
  EXPECT_EQ(SignRequest({"ana", "p\"w", 0}).ToJson(),
            R"({"username":"ana","password":"p\"w","loginType":0})");
  // Credentials that are not UTF-8 are sent replaced, not thrown on.
  EXPECT_NO_THROW(SignRequest({"\xff\xfe", "x", 0}).ToJson());
}

TEST_F(WebApiTest, SignInRefusedByTheWebApiIsLoggedWithoutThePassword) {
  auto api = Start();
  test::LogCapture log;
  EXPECT_FALSE(Client(*api).SignIn(kUser, "Secreta.99"));
  EXPECT_NE(log.text().find("Error POST"), std::string::npos) << log.text();
  EXPECT_NE(log.text().find("Usuario o contrase"), std::string::npos) << "the body is logged";
  EXPECT_EQ(log.text().find("Secreta.99"), std::string::npos);
}

TEST_F(WebApiTest, ApplicationAuthorizationIsSentWithTheSignIn) {
  auto api = Start({"application_authorization=app-key"});
  WebApiSettings s;
  s.UrlSrvDelta = api->base_url();
  EXPECT_FALSE(WebApiClient(s).SignIn(kUser, kPassword)) << "no authorisation";
  s.ApplicationAuthorization = "other";
  EXPECT_FALSE(WebApiClient(s).SignIn(kUser, kPassword));
  s.ApplicationAuthorization = "app-key";
  EXPECT_TRUE(WebApiClient(s).SignIn(kUser, kPassword));
  // The access object uses the process-wide settings.
  SetWebApiSettings(s);
  EXPECT_TRUE(Tango{}.SignIn(kUser, kPassword));
  SetWebApiSettings({});
}

TEST_F(WebApiTest, GetSendsTheCompanyAndApiAuthorization) {
  auto api = Start({"api_authorization=api-key"});
  WebApiSettings s;
  s.UrlSrvDelta = api->base_url();
  s.ApiAuthorization = "api-key";
  test::LogCapture log;
  const auto body = WebApiClient(s).Get(SalesParamsUrl(*api), 1);
  ASSERT_TRUE(body.has_value());
  const auto doc = nlohmann::json::parse(*body);
  EXPECT_EQ(doc["value"]["SERV_SMTP"], "127.0.0.1");
  EXPECT_EQ(doc["value"]["PTO_SMTP"], 2525);
  EXPECT_NE(log.text().find(SalesParamsUrl(*api) + "\n1\n"), std::string::npos)
      << "URL and company logged, one line each: " << log.text();

  EXPECT_FALSE(WebApiClient(s).Get(SalesParamsUrl(*api), 2).has_value()) << "other company";
  EXPECT_FALSE(WebApiClient(s).Get(SalesParamsUrl(*api, 7), 1).has_value()) << "other id";
  s.ApiAuthorization = "wrong";
  EXPECT_FALSE(WebApiClient(s).Get(SalesParamsUrl(*api), 1).has_value());
}

TEST_F(WebApiTest, StatusesOtherThan200And201GiveNothing) {
  const struct {
    int status;
    bool answered;
  } cases[] = {{201, true}, {401, false}, {500, false}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.status);
    auto api = Start({"status=" + std::to_string(c.status)});
    const WebApiClient client = Client(*api);
    test::LogCapture log;
    const auto got = client.Get(SalesParamsUrl(*api), 1);
    const auto posted = client.Post(SignInUrl(*api), "{}");
    EXPECT_EQ(got.has_value(), c.answered);
    EXPECT_EQ(posted.has_value(), c.answered);
    if (c.answered) {
      EXPECT_NE(got->find("forced status 201"), std::string::npos);
    } else {
      EXPECT_NE(log.text().find("Error GET\n{\"message\": \"forced status"), std::string::npos)
          << log.text();
      EXPECT_NE(log.text().find("Error POST\n{\"message\": \"forced status"), std::string::npos);
    }
    // A sign-in answered 201 is still decoded: this body lacks `succeeded`.
    EXPECT_FALSE(client.SignIn(kUser, kPassword));
  }
}

TEST_F(WebApiTest, BodyThatIsNotTheSignInJsonRefuses) {
  for (const char* body :
       {"<html>not json</html>", "[]", "null", R"({"userName":"SUPERVISOR","succeeded":"true"})",
        R"({"userName":"SUPERVISOR","succeeded":true} trailing)"}) {
    auto api = Start({std::string("body=") + body});
    EXPECT_FALSE(Client(*api).SignIn(kUser, kPassword)) << body;
    // Get hands the body over as it came.
    EXPECT_EQ(Client(*api).Get(SalesParamsUrl(*api), 1).value_or(""), body);
  }
}

TEST_F(WebApiTest, SignResponseDecoding) {
  const struct {
    const char* body;
    bool decoded;
    bool succeeded;
    const char* user;
  } cases[] = {
      {R"({"userName":"ANA","message":"","succeeded":true})", true, true, "ANA"},
      {R"({"UserName":"ANA","Succeeded":true})", true, true, "ANA"},
      {R"({"userName":"ANA"})", true, false, "ANA"},
      {R"({"userName":null,"succeeded":false})", true, false, ""},
      {R"({"userName":1,"succeeded":true})", false, false, ""},
      {"not json", false, false, ""},
  };
  for (const auto& c : cases) {
    const auto r = SignResponse::FromJson(c.body);
    ASSERT_EQ(r.has_value(), c.decoded) << c.body;
    if (r) {
      EXPECT_EQ(r->Succeeded, c.succeeded) << c.body;
      EXPECT_EQ(r->Username, c.user) << c.body;
    }
  }
}

TEST_F(WebApiTest, NoAnswerWithinTheTimeLimitRefuses) {
  auto api = Start({"delay_ms=3000"});
  const WebApiClient client = Client(*api, 300ms);
  test::LogCapture log;
  const auto start = std::chrono::steady_clock::now();
  EXPECT_FALSE(client.SignIn(kUser, kPassword));
  EXPECT_FALSE(client.Get(SalesParamsUrl(*api), 1).has_value());
  EXPECT_LT(std::chrono::steady_clock::now() - start, 2s);
  EXPECT_NE(log.text().find("client.Do\n"), std::string::npos) << log.text();
}

TEST_F(WebApiTest, AnswerOverTheBodyLimitGivesNothing) {
  auto api = Start();
  WebApiSettings s = Client(*api).settings();
  const auto whole = WebApiClient(s).Get(SalesParamsUrl(*api), 1);
  ASSERT_TRUE(whole.has_value());
  s.MaxBody = whole->size() - 1;
  test::LogCapture log;
  EXPECT_FALSE(WebApiClient(s).Get(SalesParamsUrl(*api), 1).has_value());
  EXPECT_NE(log.text().find("larger than the limit of " + std::to_string(s.MaxBody) + " bytes"),
            std::string::npos)
      << log.text();
}

TEST_F(WebApiTest, UnreachableOrMalformedAddressesGiveNothing) {
  WebApiSettings s;
  s.Timeout = 2s;
  s.UrlSrvDelta = "http://127.0.0.1:" + std::to_string(test::FreePort());
  test::LogCapture log;
  EXPECT_FALSE(WebApiClient(s).SignIn(kUser, kPassword)) << "nobody listening";
  EXPECT_NE(log.text().find("client.Do\n"), std::string::npos);
  for (const char* url :
       {"127.0.0.1:1/Api", "ftp://127.0.0.1/x", "file:///etc/passwd", "http://[::1/x", ""}) {
    EXPECT_FALSE(WebApiClient(s).Get(url, 1).has_value()) << url;
    EXPECT_FALSE(WebApiClient(s).Post(url, "{}").has_value()) << url;
  }
}

}  // namespace
}  // namespace ov::tango
