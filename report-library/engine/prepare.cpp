/*
 * Turns a Template and its inputs into a PreparedReport: items placed on pages. Engine opens every
 * dataset, plans which data section's rows feed each aggregate, then walks the data sections
 * recursively, printing header, group, row and footer bands. Each band is first laid out, with
 * growing texts pushing the objects below them down, then placed, moved to a new page or split
 * across pages. Engine is also the EvalContext, resolving fields at the current row, page and line
 * numbers, variables and aggregate totals. The page count is written as a mark and replaced once
 * the last page exists.
 */
#include <algorithm>
#include <cmath>
#include <filesystem>
#include <map>
#include <set>

#include "helper/sql/helper_sql.h"
#include "report-library/engine/barcode.h"
#include "report-library/engine/image.h"
#include "report-library/engine/output.h"
#include "report-library/engine/report.h"
#include "report-library/engine/valid_text.h"

namespace ov::report {

namespace {

// Stands for the page count until the last page is known.
const std::string kTotalPagesMark = "\x01TOTALPAGES\x01";

// Long is narrowed in type only. 42 is reported as Integer, while 5000000000 stays Int64. Bytes
// become a string byte for byte.
Variant FromValue(const helper::Value& v) {
  switch (v.kind()) {
    case helper::Kind::Nothing:
      return Variant::Null();
    case helper::Kind::Bool:
      return Variant::Bool(std::get<bool>(v));
    case helper::Kind::Integer:
      return Variant::Int(std::get<int>(v));
    case helper::Kind::Long: {
      const std::int64_t i = std::get<std::int64_t>(v);
      return Variant::Int(i, i >= INT32_MIN && i <= INT32_MAX ? VarType::Integer : VarType::Int64);
    }
    case helper::Kind::Double:
      return Variant::Float(std::get<double>(v));
    case helper::Kind::Text:
      return Variant::Str(std::get<std::string>(v));
    case helper::Kind::Bytes: {
      const auto& b = std::get<helper::Bytes>(v);
      return Variant::Str(std::string(b.begin(), b.end()));
    }
    case helper::Kind::DateTime: {
      const helper::DateTime& d = std::get<helper::DateTime>(v);
      return Variant::Date(
          EncodeDateTime(d.Year(), d.Month(), d.Day(), d.Hour(), d.Minute(), d.Second()));
    }
  }
  return Variant::Null();
}

// Builds SQL parameters. Null and empty become an empty Value. A date goes out as a DateTime
// decoded from its float encoding, and one that does not decode raises ExprError.
helper::Value ToValue(const Variant& v) {
  if (v.IsNull() || v.IsEmpty()) return {};
  if (v.IsBool()) return v.ToBool();
  if (v.IsIntegral()) return v.ToInt();
  if (v.IsDate()) {
    int y, mo, d, h, mi, s;
    if (!DecodeDateTime(v.ToFloat(), &y, &mo, &d, &h, &mi, &s))
      throw ExprError("Invalid date parameter");
    return helper::DateTime::FromCivil(y, mo, d, h, mi, s);
  }
  if (v.IsNumeric()) return v.ToFloat();
  return v.ToString();
}

// One per template dataset, keyed by upper-case name; `current` indexes `data->rows`.
struct Dataset {
  const DatasetDef* def = nullptr;
  // Shared, so a page footer can still read the rows its page showed after a detail re-reads.
  std::shared_ptr<const helper::QueryResult> data = std::make_shared<helper::QueryResult>();
  int current = -1;  // -1: no row
  // Set by Open; Resolve uses it to tell a dataset not yet opened from a field that does not
  // exist.
  bool open = false;
};

// Where every dataset stood when a band of a data section was last placed on the page.
struct RowPosition {
  // Held shared, so a re-query by a child section does not free the rows the footer will read.
  std::shared_ptr<const helper::QueryResult> data;
  int current = -1;
};

// Running state of one aggregate. min and max mean something only while count is above zero.
struct Aggregate {
  const ExprNode* node = nullptr;
  double sum = 0;
  std::int64_t count = 0;
  Variant min, max;
};

// Failures outside expressions: no connection, a failed query, a barcode that does not encode.
// Prepare catches them as std::exception.
struct Failure : std::runtime_error {
  using std::runtime_error::runtime_error;
};

// Template variables that name each other: deeper than this is a loop in all but name.
constexpr std::size_t kMaxVariableDepth = 16;
// Tolerance in millimetres for every geometric comparison below.
constexpr double kEpsilon = 1e-6;

// A band laid out: its items relative to the band's top left corner.
struct LaidBand {
  std::vector<PreparedItem> items;
  double height = 0;
  bool grown = false;  // taller than designed because a text grew
};

// Edges that only touch do not overlap: a at x 0 with w 10 and b at x 10 give 10 < 10 - kEpsilon,
// which is false.
bool OverlapsHorizontally(const PreparedItem& a, const PreparedItem& b) {
  return a.x < b.x + b.w - kEpsilon && b.x < a.x + a.w - kEpsilon;
}

bool Encloses(const PreparedItem& outer, const PreparedItem& inner) {
  return outer.x <= inner.x + kEpsilon && outer.x + outer.w >= inner.x + inner.w - kEpsilon &&
         outer.y <= inner.y + kEpsilon && outer.y + outer.h >= inner.y + inner.h - kEpsilon;
}

// Boxes, and lines with a height of zero or more, stretch with what they enclose and are cut in
// two by Split.
bool IsFrameLike(const PreparedItem& it) {
  return it.kind == PreparedItem::Kind::Box || (it.kind == PreparedItem::Kind::Line && it.h >= 0);
}

// `frame` holds side letters, as in "ltrb". Removing 'b' gives "ltr", so a piece cut at a page end
// draws no edge at the cut.
std::string WithoutSide(std::string frame, char side) {
  frame.erase(std::remove(frame.begin(), frame.end(), side), frame.end());
  return frame;
}

// Objects below a text that grew move down with it, and boxes and lines that enclose what moved
// or grew stretch to keep enclosing it; a line or box that ends where its enclosing box ends
// stretches with that box. `grown[i]` is how much item i's text grew; items keep their
// designed geometry on entry.
void FloatBelowGrowth(std::vector<PreparedItem>& items, const std::vector<double>& grown) {
  const std::size_t n = items.size();
  // down[i] is how far item i's top moves; bottom_down[i] is how far its bottom moves, starting at
  // its own growth.
  std::vector<double> down(n, 0), bottom_down(grown);
  // Each pass can only raise the shifts, and a chain is at most n long.
  for (std::size_t pass = 0; pass <= n; ++pass) {
    bool changed = false;
    for (std::size_t i = 0; i < n; ++i) {
      double top = down[i], bottom = bottom_down[i];
      for (std::size_t j = 0; j < n; ++j) {
        // Only items whose bottom moved can push or stretch others.
        if (j == i || bottom_down[j] <= kEpsilon) continue;
        const PreparedItem &a = items[i], &b = items[j];
        // An item wholly below b and sharing columns with it moves down by b's bottom shift. If a
        // text at y 10, h 5 grows 4, a text at y 20 above the same columns moves to 24.
        if (a.y >= b.y + b.h - kEpsilon && OverlapsHorizontally(a, b))
          top = std::max(top, bottom_down[j]);
        // A frame stretches when it encloses b, or when it ends exactly where an enclosing box b
        // ends.
        if (IsFrameLike(a) &&
            (Encloses(a, b) || (b.kind == PreparedItem::Kind::Box && Encloses(b, a) &&
                                std::fabs(a.y + a.h - b.y - b.h) < kEpsilon)))
          bottom = std::max(bottom, bottom_down[j]);
      }
      // An item that both moved and grew has its bottom move by its shift plus its growth.
      bottom = std::max(bottom, top + grown[i]);
      if (top > down[i] + kEpsilon || bottom > bottom_down[i] + kEpsilon) {
        down[i] = top;
        bottom_down[i] = bottom;
        changed = true;
      }
    }
    if (!changed) break;
  }
  // For example, at y 10 with h 5, down 0 and bottom_down 4, the item stays at y 10 and becomes h
  // 9.
  for (std::size_t i = 0; i < n; ++i) {
    PreparedItem& it = items[i];
    const double old_bottom = it.y + it.h;
    it.y += down[i];
    it.h = old_bottom + bottom_down[i] - it.y;
  }
}

// Used once per Prepare. It holds references to the template, the input and the output, which must
// outlive it.
class Engine : public EvalContext {
 public:
  Engine(const Template& tpl, const PrepareInput& in, PreparedReport& out)
      : tpl_(tpl), in_(in), out_(out) {}

  // The order of steps matters. Aggregates are planned before any band evaluates. Datasets open in
  // template order, so a parameter can read fields only of datasets opened earlier. The first page
  // exists before any section prints, and FinishPage gives the last page its footer.
  void Run() {
    out_.page = tpl_.page;
    for (const auto& d : tpl_.datasets) {
      Dataset& ds = datasets_[UpperAscii(d.name)];
      ds.def = &d;
    }
    PlanAggregates();
    for (const auto& d : tpl_.datasets) Open(datasets_[UpperAscii(d.name)]);
    NewPage();
    for (const auto& s : tpl_.data) RunSection(s, /*reopen=*/false);
    if (tpl_.summary.present) PrintBand(tpl_.summary);
    FinishPage();
    // Only item texts are searched. With 3 pages, "Page 1 of [TotalPages]" becomes "Page 1 of 3".
    const std::string total = std::to_string(out_.pages.size());
    for (auto& page : out_.pages)
      for (auto& item : page.items) {
        std::size_t at;
        while ((at = item.text.find(kTotalPagesMark)) != std::string::npos)
          item.text.replace(at, kTotalPagesMark.size(), total);
      }
  }

  Variant Resolve(const std::string& name) override {
    const auto dot = name.find('.');
    if (dot != std::string::npos) {
      // When the prefix names no dataset, the caller's variables get a chance at the whole dotted
      // name.
      const auto it = datasets_.find(UpperAscii(name.substr(0, dot)));
      if (it == datasets_.end()) {
        Variant v;
        if (in_.variables && in_.variables(name, v)) return v;
        throw ExprError("Unknown dataset in '" + name + "'");
      }
      const Dataset& ds = it->second;
      const std::string field = name.substr(dot + 1);
      for (std::size_t c = 0; c < ds.data->columns.size(); ++c) {
        // Columns match without regard to case. A known column with no current row gives Null.
        if (!SameNameAscii(ds.data->columns[c].name, field)) continue;
        if (ds.current < 0) return Variant::Null();
        return FromValue(ds.data->rows[ds.current][c]);
      }
      if (!ds.open) throw ExprError("Dataset " + ds.def->name + " is not open yet: '" + name + "'");
      throw ExprError("Unknown field '" + name + "'");
    }
    const std::string upper = UpperAscii(name);
    // These names are checked before the caller's variables, so a variable called Page is never
    // reached.
    if (upper == "PAGE") return Variant::Int(page_no_);
    if (upper == "TOTALPAGES") return Variant::Str(kTotalPagesMark);
    if (upper == "LINE") return Variant::Int(line_no_);
    // DATE, NOW and TIME are evaluated as calls with no arguments through a temporary node; TIME
    // is the same as NOW.
    if (upper == "DATE" || upper == "NOW" || upper == "TIME") {
      ExprNode call;
      call.kind = ExprNode::Kind::Call;
      call.name = upper == "TIME" ? "NOW" : upper;
      return Expr::EvalNode(call, *this);
    }
    Variant v;
    if (in_.variables && in_.variables(name, v)) return v;
    for (const auto& [vname, expr] : tpl_.variables) {
      if (!SameNameAscii(vname, name)) continue;
      // resolving_ holds the variables being evaluated. Meeting one again means a cycle, and more
      // than kMaxVariableDepth of them means too deep.
      if (resolving_.count(upper)) throw ExprError("Variable " + name + " refers to itself");
      if (resolving_.size() >= kMaxVariableDepth)
        throw ExprError("Variable " + name + ": variables nested too deeply");
      resolving_.insert(upper);
      try {
        v = expr.Eval(*this);
      } catch (...) {
        // Erased on both paths, so the set holds only the names still being evaluated.
        resolving_.erase(upper);
        throw;
      }
      resolving_.erase(upper);
      return v;
    }
    throw ExprError("Undeclared identifier: '" + name + "'");
  }

  Variant AggregateValue(const ExprNode& node) override {
    // Entries exist only for the nodes PlanAggregates collected from band expressions. An
    // aggregate in a dataset parameter, a group condition or a template variable is not found and
    // raises ExprError.
    const auto it = aggregates_.find(&node);
    if (it == aggregates_.end()) throw ExprError(node.name + " is not available in this band");
    const Aggregate& a = it->second;
    if (node.name == "SUM") return Variant::Float(a.sum);
    if (node.name == "COUNT") return Variant::Int(a.count);
    // With no rows counted, AVG gives 0 while MIN and MAX give Null. The last line answers MAX and
    // any other name.
    if (node.name == "AVG") return Variant::Float(a.count ? a.sum / a.count : 0);
    if (node.name == "MIN") return a.count ? a.min : Variant::Null();
    return a.count ? a.max : Variant::Null();
  }

 private:
  using FeedMap = std::map<const DataSection*, std::vector<const ExprNode*>>;

  // ---- aggregates: each is fed by the rows of one data section and reset with its band ----

  static void BandAggregates(const BandDef& b, std::vector<const ExprNode*>& out) {
    // Only visibility, source and text pieces are searched; formats and picture fields hold no
    // expressions.
    auto add = [&](const Expr& e) {
      const auto a = e.Aggregates();
      out.insert(out.end(), a.begin(), a.end());
    };
    add(b.visible);
    for (const auto& o : b.objects) {
      add(o.visible);
      add(o.source);
      for (const auto& p : o.text) add(p.expr);
    }
  }

  // Collects the upper-case prefixes of dotted names anywhere in the tree.
  static void DatasetsNamed(const ExprNode& n, std::set<std::string>& out) {
    if (n.kind == ExprNode::Kind::Name) {
      const auto dot = n.name.find('.');
      if (dot != std::string::npos) out.insert(UpperAscii(n.name.substr(0, dot)));
    }
    for (const auto& a : n.args) DatasetsNamed(*a, out);
  }

  // The section whose rows feed an aggregate: the deepest one, from `candidates`, whose dataset
  // the argument reads; else `fallback`.
  const DataSection* Feeder(const ExprNode* node, const std::vector<const DataSection*>& candidates,
                            const DataSection* fallback) {
    // For example, SUM(det.importe) in a master's footer, with candidates master and det below it,
    // is fed by det's rows because det is deeper. COUNT() without arguments names no dataset and
    // takes the fallback.
    std::set<std::string> names;
    for (const auto& a : node->args) DatasetsNamed(*a, names);
    const DataSection* best = nullptr;
    int best_depth = -1;
    for (const DataSection* s : candidates) {
      if (!names.count(UpperAscii(s->dataset))) continue;
      if (depth_[s] > best_depth) best = s, best_depth = depth_[s];
    }
    return best ? best : fallback;
  }

  // Depth-first, recording each section's nesting depth for Feeder.
  void Collect(const DataSection& s, int depth, std::vector<const DataSection*>& out) {
    depth_[&s] = depth;
    out.push_back(&s);
    for (const auto& c : s.children) Collect(c, depth + 1, out);
  }

  void PlanAggregates() {
    std::vector<const DataSection*> all;
    for (const auto& s : tpl_.data) Collect(s, 0, all);
    auto plan = [&](const BandDef& band, const std::vector<const DataSection*>& candidates,
                    const DataSection* fallback, FeedMap& feeds,
                    std::vector<const ExprNode*>* reset_list) {
      std::vector<const ExprNode*> nodes;
      BandAggregates(band, nodes);
      for (const ExprNode* n : nodes) {
        aggregates_[n].node = n;
        if (const DataSection* f = Feeder(n, candidates, fallback)) feeds[f].push_back(n);
        if (reset_list) reset_list->push_back(n);
      }
    };
    for (const DataSection* s : all) {
      std::vector<const DataSection*> below;
      // `below` holds s itself and every section nested in it.
      Collect(*s, depth_[s], below);
      // Header and footer totals restart each time the section runs; group totals restart when the
      // group's value changes. Row band totals get no reset list, so they run on for the whole
      // report.
      plan(s->header, below, s, feeds_, &section_resets_[s]);
      plan(s->footer, below, s, feeds_, &section_resets_[s]);
      plan(s->row, below, s, feeds_, nullptr);
      for (const auto& g : s->groups) {
        plan(g.header, below, s, feeds_, &group_resets_[&g]);
        plan(g.footer, below, s, feeds_, &group_resets_[&g]);
      }
    }
    const DataSection* first = tpl_.data.empty() ? nullptr : &tpl_.data.front();
    // Title and summary are never reset, so they see every row of the sections that feed them.
    for (const BandDef* b : {&tpl_.title, &tpl_.summary}) plan(*b, all, first, feeds_, nullptr);
    // Page bands count the rows placed on the page: fed once a row has its page, so the row that
    // opens the next page is not in the total of the page before. The footer's restart with
    // each page; the header's run on, so it shows what the pages before carried.
    plan(tpl_.page_header, all, first, page_feeds_, nullptr);
    plan(tpl_.page_footer, all, first, page_feeds_, &page_resets_);
  }

  void Reset(const std::vector<const ExprNode*>& nodes) {
    // A fresh Aggregate that keeps its node.
    for (const ExprNode* n : nodes) aggregates_[n] = Aggregate{n};
  }

  void Feed(const FeedMap& feeds, const DataSection& s) {
    const auto it = feeds.find(&s);
    if (it == feeds.end()) return;
    for (const ExprNode* n : it->second) {
      Aggregate& a = aggregates_[n];
      // COUNT without an argument counts rows. With one, null values are skipped and not counted.
      if (n->args.empty()) {
        ++a.count;
        continue;
      }
      const Variant v = Expr::EvalNode(*n->args[0], *this);
      if (v.IsNull()) continue;
      if (n->name == "SUM" || n->name == "AVG") a.sum += v.ToFloat();
      // The first value counted starts min and max. For example, 3, null and 5 give sum 8 and
      // count 2, so AVG is 4.
      if (a.count == 0 || CompareVariants(v, a.min) < 0) a.min = v;
      if (a.count == 0 || CompareVariants(v, a.max) > 0) a.max = v;
      ++a.count;
    }
  }

  // ---- data ----

  void Open(Dataset& ds) {
    // A dataset the caller supplies takes the place of the SQL, and its result is shared rather
    // than queried.
    if (const auto given = in_.caller_datasets.find(UpperAscii(ds.def->name));
        given != in_.caller_datasets.end()) {
      ds.data = given->second;
      ds.current = ds.data->rows.empty() ? -1 : 0;
      ds.open = true;
      return;
    }
    if (!in_.conn) throw Failure("Dataset " + ds.def->name + ": no database connection");
    std::vector<helper::Value> args;
    // Parameters evaluate in declared order. on_dataset_run sees the SQL and its arguments before
    // the query runs.
    for (const auto& p : ds.def->params) args.push_back(ToValue(p.Eval(*this)));
    if (in_.on_dataset_run) in_.on_dataset_run(DatasetRun{ds.def->name, ds.def->sql, args});
    auto result = in_.conn->Query(ds.def->sql, args);
    if (!result) throw Failure("Dataset " + ds.def->name + ": " + result.error());
    ds.data = std::make_shared<const helper::QueryResult>(std::move(result.value()));
    // Positioned on the first row, or on no row when the result is empty.
    ds.current = ds.data->rows.empty() ? -1 : 0;
    ds.open = true;
  }

  void RunSection(const DataSection& s, bool reopen) {
    Dataset& ds = datasets_.at(UpperAscii(s.dataset));
    // Child sections pass reopen, so they are queried again for each parent row and their
    // parameters can read that row.
    if (reopen) Open(ds);
    Reset(section_resets_[&s]);
    const int rows = static_cast<int>(ds.data->rows.size());
    // An empty section without print_if_empty prints nothing, though its header and footer totals
    // were still reset.
    if (rows == 0 && !s.print_if_empty) return;
    // Restored at the end, so a child's line numbers do not leak into its parent's rows.
    const int saved_line = line_no_;
    // NoteRowsPlaced records positions only while this count is above zero.
    ++sections_running_;
    ds.current = rows ? 0 : -1;
    if (s.header.present) PrintBand(s.header);
    // Pushed only after the header is printed, so a page break while placing it does not put it
    // twice on the new page.
    if (s.header.present && s.header.repeat) repeated_headers_.push_back(&s.header);
    // Each group's value on the previous row. Empty before the first row, so the first row opens
    // every group.
    std::vector<std::optional<Variant>> last(s.groups.size());
    for (int r = 0; r < rows; ++r) {
      ds.current = r;
      line_no_ = r + 1;
      // The outermost group whose value changed closes itself and every inner group.
      std::size_t changed = s.groups.size();
      for (std::size_t g = 0; g < s.groups.size(); ++g) {
        // With groups [country, city], moving from (ES, Madrid) to (ES, Bilbao) gives changed = 1:
        // only the city footer and header print.
        const Variant v = s.groups[g].condition.Eval(*this);
        if (!last[g] || CompareVariants(*last[g], v) != 0) {
          changed = g;
          break;
        }
      }
      if (changed < s.groups.size()) {
        if (r > 0) {
          // Closing footers print with the previous row current, so they show the values of the
          // group that ends.
          ds.current = r - 1;
          for (std::size_t g = s.groups.size(); g-- > changed;)
            if (s.groups[g].footer.present) PrintBand(s.groups[g].footer);
          ds.current = r;
        }
        for (std::size_t g = changed; g < s.groups.size(); ++g) {
          last[g] = s.groups[g].condition.Eval(*this);
          Reset(group_resets_[&s.groups[g]]);
        }
        for (std::size_t g = changed; g < s.groups.size(); ++g) {
          if (s.groups[g].header.present) PrintBand(s.groups[g].header);
        }
      }
      // Fed before the row prints, so row band totals include this row.
      Feed(feeds_, s);
      PrintBand(s.row);
      Feed(page_feeds_, s);
      // Each child section runs in full after every row of its parent.
      for (const auto& child : s.children) RunSection(child, true);
    }
    if (rows > 0) {
      // After the last row, every open group closes, innermost first.
      ds.current = rows - 1;
      for (std::size_t g = s.groups.size(); g-- > 0;)
        if (s.groups[g].footer.present) PrintBand(s.groups[g].footer);
    }
    // Popped before the footer, so a page break in the footer does not repeat the heading.
    if (s.header.present && s.header.repeat) repeated_headers_.pop_back();
    if (s.footer.present) PrintBand(s.footer);
    --sections_running_;
    line_no_ = saved_line;
    // Later bands (the summary) see the first row, as when the report began.
    ds.current = rows ? 0 : -1;
  }

  // ---- pages ----

  double BodyBottom() const {
    // For example, a page 297 high with a bottom margin of 10 and a footer 15 high leaves the body
    // ending at 272.
    return tpl_.page.height - tpl_.page.bottom -
           (tpl_.page_footer.present ? tpl_.page_footer.height : 0);
  }

  // The footer shows the rows of its own page: the datasets are put back where they stood when
  // the page's last band of a data section was placed.
  void FinishPage() {
    // Nothing to finish before the first page exists, or when there is no page footer.
    if (out_.pages.empty() || !tpl_.page_footer.present) return;
    std::vector<std::pair<Dataset*, RowPosition>> saved;
    // page_rows_ has entries only when a data band was placed on this page. The data pointer is
    // swapped too, because child sections may have queried again since.
    for (auto& [name, pos] : page_rows_) {
      Dataset& ds = datasets_.at(name);
      saved.emplace_back(&ds, RowPosition{ds.data, ds.current});
      ds.data = pos.data;
      ds.current = pos.current;
    }
    // The footer sits at a fixed place above the bottom margin, whatever room the body used.
    cur_y_ = BodyBottom();
    PlacePageBand(tpl_.page_footer);
    for (auto& [ds, pos] : saved) {
      ds->data = std::move(pos.data);
      ds->current = pos.current;
    }
  }

  void NewPage() {
    // The previous page gets its footer before the new one starts.
    FinishPage();
    const std::size_t previous = out_.pages.empty() ? 0 : out_.pages.back().items.size();
    out_.pages.emplace_back();
    // Pages of one report hold about as many items each.
    out_.pages.back().items.reserve(previous);
    ++page_no_;
    // A new page has no placed rows yet; its footer totals restart.
    page_rows_.clear();
    Reset(page_resets_);
    cur_y_ = tpl_.page.top;
    // Lets the first band on the page skip start_new_page and never be moved for lack of room.
    body_started_ = false;
    if (page_no_ == 1 && tpl_.title.present) PlacePageBand(tpl_.title);
    if (tpl_.page_header.present) PlacePageBand(tpl_.page_header);
    // Column headings of the data bands still running, again at the top of the body.
    for (const BandDef* header : repeated_headers_) PlacePageBand(*header);
  }

  bool Visible(const Expr& e) {
    // An empty condition shows the band or object; a Null result hides it.
    if (e.empty()) return true;
    const Variant v = e.Eval(*this);
    return !v.IsNull() && v.ToBool();
  }

  // Null and empty pieces add nothing. `format` applies only to dates and numbers; other values
  // use ToString.
  std::string TextOf(const ObjectDef& o) {
    std::string s;
    for (const auto& piece : o.text) {
      if (piece.expr.empty()) {
        s += piece.literal;
        continue;
      }
      const Variant v = piece.expr.Eval(*this);
      if (v.IsNull() || v.IsEmpty()) continue;
      if (!o.format.empty() && v.IsDate())
        s += FormatDateTime(o.format, v.ToFloat());
      else if (!o.format.empty() && v.IsNumeric())
        s += FormatFloat(o.format, v.ToFloat());
      else
        s += v.ToString();
    }
    // A Latin-1 column or binary bytes would put the PDF's drawing into its error state.
    return ValidUtf8(s);
  }

  std::shared_ptr<const Image> PictureOf(const ObjectDef& o) {
    // A picture field, given as dataset.column, takes precedence over the source expression.
    if (!o.field.empty()) {
      const auto dot = o.field.find('.');
      const auto it =
          datasets_.find(UpperAscii(o.field.substr(0, dot == std::string::npos ? 0 : dot)));
      if (dot == std::string::npos || it == datasets_.end())
        throw ExprError("Unknown picture field '" + o.field + "'");
      const Dataset& ds = it->second;
      const std::string col = o.field.substr(dot + 1);
      for (std::size_t c = 0; c < ds.data->columns.size(); ++c) {
        if (!SameNameAscii(ds.data->columns[c].name, col)) continue;
        // No current row, or a column that is neither bytes nor text, gives no picture.
        if (ds.current < 0) return nullptr;
        const helper::Value& v = ds.data->rows[ds.current][c];
        if (const auto* b = std::get_if<helper::Bytes>(&v)) return DecodeImage(*b);
        if (const auto* t = std::get_if<std::string>(&v))
          return DecodeImage(std::vector<std::uint8_t>(t->begin(), t->end()));
        return nullptr;
      }
      throw ExprError("Unknown picture field '" + o.field + "'");
    }
    // Otherwise the source is a file path. A relative one is resolved against the template's
    // folder.
    const Variant v = o.source.Eval(*this);
    if (v.IsNull()) return nullptr;
    std::filesystem::path p = v.ToString();
    if (p.empty()) return nullptr;
    if (p.is_relative() && !tpl_.base_dir.empty()) p = std::filesystem::path(tpl_.base_dir) / p;
    // A missing picture leaves its place empty, as a photo not taken yet should.
    return LoadImageFile(p.string());
  }

  // ---- bands: laid out, then placed on as many pages as they need ----

  // False when the object draws nothing (an empty barcode, a missing picture).
  bool MakeItem(const ObjectDef& o, PreparedItem& it) {
    // Geometry stays relative to the band; Put moves it onto the page.
    it.x = o.x;
    it.y = o.y;
    it.w = o.w;
    it.h = o.h;
    it.color = o.color;
    it.fill = o.fill;
    it.line_width = o.line_width;
    it.frame = o.frame;
    switch (o.kind) {
      case ObjectDef::Kind::Text:
        it.kind = PreparedItem::Kind::Text;
        it.text = TextOf(o);
        it.font = o.font;
        it.align = o.align;
        it.valign = o.valign;
        it.wrap = o.wrap;
        it.padding = o.padding;
        return true;
      case ObjectDef::Kind::Line:
        it.kind = PreparedItem::Kind::Line;
        return true;
      case ObjectDef::Kind::Box:
        it.kind = PreparedItem::Kind::Box;
        // A box without a frame draws all four sides.
        if (it.frame.empty()) it.frame = "ltrb";
        return true;
      case ObjectDef::Kind::Picture:
        it.kind = PreparedItem::Kind::Image;
        it.image = PictureOf(o);
        return it.image != nullptr;
      case ObjectDef::Kind::Barcode:
        return MakeBarcode(o, it);
    }
    return false;
  }

  bool MakeBarcode(const ObjectDef& o, PreparedItem& it) {
    // A Null or empty value draws no barcode.
    const Variant v = o.source.Eval(*this);
    const std::string data = v.IsNull() ? std::string() : v.ToString();
    if (data.empty()) return false;
    it.font.size = o.font.size;
    // "qr" gives a matrix of dots; any other type is encoded as interleaved 2 of 5. Encoding
    // errors end the whole report through Failure.
    if (o.barcode_type == "qr") {
      auto m = EncodeQr(data);
      if (!m) throw Failure(m.error());
      it.kind = PreparedItem::Kind::Matrix;
      it.matrix_size = m->size;
      it.modules = std::move(m->dots);
    } else {
      auto bars = EncodeInterleaved2of5(data);
      if (!bars) throw Failure(bars.error());
      it.kind = PreparedItem::Kind::Bars;
      it.modules = std::move(bars.value());
      if (o.show_text) it.caption = data;
    }
    return true;
  }

  LaidBand Layout(const BandDef& band) {
    LaidBand laid;
    laid.items.reserve(band.objects.size());
    std::vector<double> grown;
    grown.reserve(band.objects.size());
    double designed_bottom = 0;
    for (const auto& o : band.objects) {
      // Hidden objects and objects that draw nothing are left out, which keeps `grown` aligned
      // index for index with `laid.items`.
      if (!Visible(o.visible)) continue;
      PreparedItem it;
      if (!MakeItem(o, it)) continue;
      double growth = 0;
      // Only growing texts are measured, in the width left inside their padding.
      if (o.kind == ObjectDef::Kind::Text && o.grow && !it.text.empty()) {
        const double need =
            MeasureTextHeight(it.text, o.font, o.w - 2 * o.padding, o.wrap) + 2 * o.padding;
        growth = std::max(0.0, need - it.h);
      }
      // Taken from the designed geometry, before any growth is applied.
      designed_bottom = std::max(designed_bottom, it.y + it.h);
      grown.push_back(growth);
      laid.items.push_back(std::move(it));
    }
    double growth = 0;
    for (double g : grown) growth = std::max(growth, g);
    if (growth > kEpsilon) {
      FloatBelowGrowth(laid.items, grown);
      laid.grown = true;
    }
    double bottom = 0;
    for (const auto& it : laid.items) bottom = std::max(bottom, it.y + it.h);
    // Room the design leaves below its lowest object stays below it.
    laid.height = std::max(band.height + std::max(0.0, bottom - designed_bottom), bottom);
    return laid;
  }

  // Cuts a band at `cut`: texts at their last whole line above it, boxes and lines at the cut,
  // pictures and barcodes moved whole below. False when nothing of the band would be above.
  static bool Split(const LaidBand& band, double cut, LaidBand& above, LaidBand& below) {
    bool placed_something = false;
    // Items wholly above the cut stay above. Items starting at or below it move below, with y
    // measured from the cut.
    for (const PreparedItem& it : band.items) {
      if (it.y + it.h <= cut + kEpsilon) {
        above.items.push_back(it);
        placed_something = true;
        continue;
      }
      PreparedItem rest = it;
      // A part that straddles the cut starts at the top of the lower piece.
      rest.y = std::max(0.0, it.y - cut);
      if (it.y >= cut - kEpsilon) {
        below.items.push_back(std::move(rest));
        continue;
      }
      if (it.kind == PreparedItem::Kind::Text) {
        const double inner = it.w - 2 * it.padding;
        // The text's prefix that fits in the height above the cut. When not one line fits, the
        // whole text goes below.
        std::size_t fit =
            FittingTextLength(it.text, it.font, inner, it.wrap, cut - it.y - 2 * it.padding);
        if (fit > 0) {
          PreparedItem top = it;
          top.text = it.text.substr(0, fit);
          top.h = cut - it.y;
          top.frame = WithoutSide(it.frame, 'b');
          above.items.push_back(std::move(top));
          placed_something = true;
          // The line break that ended the part above does not open the part below.
          if (it.text.compare(fit, 2, "\r\n") == 0)
            fit += 2;
          else if (fit < it.text.size() && it.text[fit] == '\n')
            ++fit;
          rest.text = it.text.substr(fit);
          rest.frame = WithoutSide(it.frame, 't');
          const double need =
              rest.text.empty()
                  ? 0
                  : MeasureTextHeight(rest.text, it.font, inner, it.wrap) + 2 * it.padding;
          // The lower part is at least as tall as its text needs and as the design had left below
          // the cut.
          rest.h = std::max(need, it.y + it.h - cut);
        }
        below.items.push_back(std::move(rest));
      } else if (IsFrameLike(it)) {
        PreparedItem top = it;
        top.h = cut - it.y;
        top.frame = WithoutSide(it.frame, 'b');
        above.items.push_back(std::move(top));
        rest.h = it.y + it.h - cut;
        rest.frame = WithoutSide(it.frame, 't');
        below.items.push_back(std::move(rest));
      } else {
        below.items.push_back(std::move(rest));
      }
    }
    above.height = cut;
    // The lower piece is tall enough for every item moved into it.
    below.height = band.height - cut;
    for (const auto& it : below.items) below.height = std::max(below.height, it.y + it.h);
    // Marked grown, so if it still does not fit on the next page it is cut again instead of moved
    // whole.
    below.grown = true;
    return placed_something;
  }

  void Put(LaidBand& band) {
    // Items move out of the band; band coordinates become page coordinates through the left margin
    // and cur_y_.
    PreparedPage& page = out_.pages.back();
    for (auto& it : band.items) {
      it.x += tpl_.page.left;
      it.y += cur_y_;
      page.items.push_back(std::move(it));
    }
    cur_y_ += band.height;
  }

  // Title, page header, repeated headings and the page footer: never moved or split.
  void PlacePageBand(const BandDef& band) {
    // Placed at cur_y_ whatever room is left on the page.
    if (!Visible(band.visible)) return;
    LaidBand laid = Layout(band);
    Put(laid);
  }

  void PrintBand(const BandDef& band) {
    if (!Visible(band.visible)) return;
    LaidBand laid = Layout(band);
    // Only when something is already in the body, so no empty page is produced.
    if (band.start_new_page && body_started_) NewPage();
    for (;;) {
      const double room = BodyBottom() - cur_y_;
      if (laid.height <= room + kEpsilon) break;
      // A band of its designed height moves whole; one that grew with its text is cut at a
      // line, so a long text goes on where the page ends.
      if (body_started_ && !laid.grown) {
        NewPage();
        continue;
      }
      LaidBand above, below;
      // When nothing of the band fits above the cut, it moves to a new page if the body already
      // has content.
      if (!Split(laid, room, above, below)) {
        if (body_started_) {
          NewPage();
          continue;
        }
        // Not one line fits an empty page: what fits is drawn, the page clips the rest.
        break;
      }
      // The rows are noted before the break, so this page's footer shows the row whose band began
      // here.
      Put(above);
      NoteRowsPlaced();
      NewPage();
      laid = std::move(below);
    }
    Put(laid);
    NoteRowsPlaced();
    body_started_ = true;
  }

  // Title and summary bands, placed outside any data section, record no positions.
  void NoteRowsPlaced() {
    if (sections_running_ == 0) return;
    for (const auto& [name, ds] : datasets_) page_rows_[name] = RowPosition{ds.data, ds.current};
  }

  const Template& tpl_;
  const PrepareInput& in_;
  PreparedReport& out_;
  std::map<std::string, Dataset> datasets_;
  // Keyed by the addresses of nodes in the template's expressions, so the template must outlive
  // the engine.
  std::map<const ExprNode*, Aggregate> aggregates_;
  FeedMap feeds_;
  FeedMap page_feeds_;
  std::vector<const ExprNode*> page_resets_;
  std::map<const DataSection*, std::vector<const ExprNode*>> section_resets_;
  std::map<const GroupDef*, std::vector<const ExprNode*>> group_resets_;
  std::map<const DataSection*, int> depth_;
  // Upper-case dataset name to where it stood when a band was last placed on the current page.
  std::map<std::string, RowPosition> page_rows_;
  std::vector<const BandDef*> repeated_headers_;
  std::set<std::string> resolving_;
  int sections_running_ = 0;
  int page_no_ = 0;
  int line_no_ = 0;
  // Page coordinate in millimetres where the next band goes.
  double cur_y_ = 0;
  bool body_started_ = false;
};

}  // namespace

// Every exception, ExprError or Failure alike, becomes an error Status with its message.
Status Prepare(const Template& tpl, const PrepareInput& input, PreparedReport& out) {
  out = PreparedReport{};
  const QuietLibraryLog quiet;
  // Declared after `quiet`, so the texts are dropped on every return while the library log is
  // still quiet.
  struct Forget {
    ~Forget() { ForgetMeasuredTexts(); }
  } forget;
  try {
    Engine engine(tpl, input, out);
    engine.Run();
  } catch (const std::exception& e) {
    return Status::Error(e.what());
  }
  return {};
}

}  // namespace ov::report
