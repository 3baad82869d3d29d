#include <cmath>
#include <filesystem>
#include <map>
#include <set>

#include "helper/sql/helper_sql.h"
#include "report-library/engine/barcode.h"
#include "report-library/engine/image.h"
#include "report-library/engine/report.h"

namespace ov::report {

namespace {

// Stands for the page count until the last page is known.
const std::string kTotalPagesMark = "\x01TOTALPAGES\x01";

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

struct Dataset {
  const DatasetDef* def = nullptr;
  helper::QueryResult data;
  int current = -1;  // -1: no row
  bool open = false;
};

struct Aggregate {
  const ExprNode* node = nullptr;
  double sum = 0;
  std::int64_t count = 0;
  Variant min, max;
};

struct Failure : std::runtime_error {
  using std::runtime_error::runtime_error;
};

class Engine : public EvalContext {
 public:
  Engine(const Template& tpl, const PrepareInput& in, PreparedReport& out)
      : tpl_(tpl), in_(in), out_(out) {}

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
    if (tpl_.summary.present) PrintBand(tpl_.summary, false);
    FinishPage();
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
      const auto it = datasets_.find(UpperAscii(name.substr(0, dot)));
      if (it == datasets_.end()) throw ExprError("Unknown dataset in '" + name + "'");
      const Dataset& ds = it->second;
      const std::string field = name.substr(dot + 1);
      for (std::size_t c = 0; c < ds.data.columns.size(); ++c) {
        if (!SameNameAscii(ds.data.columns[c].name, field)) continue;
        if (ds.current < 0) return Variant::Null();
        return FromValue(ds.data.rows[ds.current][c]);
      }
      if (!ds.open) throw ExprError("Dataset " + ds.def->name + " is not open yet: '" + name + "'");
      throw ExprError("Unknown field '" + name + "'");
    }
    const std::string upper = UpperAscii(name);
    if (upper == "PAGE") return Variant::Int(page_no_);
    if (upper == "TOTALPAGES") return Variant::Str(kTotalPagesMark);
    if (upper == "LINE") return Variant::Int(line_no_);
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
      if (resolving_.count(upper)) throw ExprError("Variable " + name + " refers to itself");
      resolving_.insert(upper);
      try {
        v = expr.Eval(*this);
      } catch (...) {
        resolving_.erase(upper);
        throw;
      }
      resolving_.erase(upper);
      return v;
    }
    throw ExprError("Undeclared identifier: '" + name + "'");
  }

  Variant AggregateValue(const ExprNode& node) override {
    const auto it = aggregates_.find(&node);
    if (it == aggregates_.end()) throw ExprError(node.name + " is not available in this band");
    const Aggregate& a = it->second;
    if (node.name == "SUM") return Variant::Float(a.sum);
    if (node.name == "COUNT") return Variant::Int(a.count);
    if (node.name == "AVG") return Variant::Float(a.count ? a.sum / a.count : 0);
    if (node.name == "MIN") return a.count ? a.min : Variant::Null();
    return a.count ? a.max : Variant::Null();
  }

 private:
  // ---- aggregates: each is fed by the rows of one data section and reset with its band ----

  static void BandAggregates(const BandDef& b, std::vector<const ExprNode*>& out) {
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

  void Collect(const DataSection& s, int depth, std::vector<const DataSection*>& out) {
    depth_[&s] = depth;
    out.push_back(&s);
    for (const auto& c : s.children) Collect(c, depth + 1, out);
  }

  void PlanAggregates() {
    std::vector<const DataSection*> all;
    for (const auto& s : tpl_.data) Collect(s, 0, all);
    auto plan = [&](const BandDef& band, const std::vector<const DataSection*>& candidates,
                    const DataSection* fallback, std::vector<const ExprNode*>* reset_list) {
      std::vector<const ExprNode*> nodes;
      BandAggregates(band, nodes);
      for (const ExprNode* n : nodes) {
        aggregates_[n].node = n;
        if (const DataSection* f = Feeder(n, candidates, fallback)) feeds_[f].push_back(n);
        if (reset_list) reset_list->push_back(n);
      }
    };
    for (const DataSection* s : all) {
      std::vector<const DataSection*> below;
      Collect(*s, depth_[s], below);
      plan(s->header, below, s, &section_resets_[s]);
      plan(s->footer, below, s, &section_resets_[s]);
      plan(s->row, below, s, nullptr);
      for (const auto& g : s->groups) {
        plan(g.header, below, s, &group_resets_[&g]);
        plan(g.footer, below, s, &group_resets_[&g]);
      }
    }
    const DataSection* first = tpl_.data.empty() ? nullptr : &tpl_.data.front();
    for (const BandDef* b : {&tpl_.title, &tpl_.summary, &tpl_.page_header, &tpl_.page_footer})
      plan(*b, all, first, nullptr);
  }

  void Reset(const std::vector<const ExprNode*>& nodes) {
    for (const ExprNode* n : nodes) aggregates_[n] = Aggregate{n};
  }

  void Feed(const DataSection& s) {
    const auto it = feeds_.find(&s);
    if (it == feeds_.end()) return;
    for (const ExprNode* n : it->second) {
      Aggregate& a = aggregates_[n];
      if (n->args.empty()) {
        ++a.count;
        continue;
      }
      const Variant v = Expr::EvalNode(*n->args[0], *this);
      if (v.IsNull()) continue;
      if (n->name == "SUM" || n->name == "AVG") a.sum += v.ToFloat();
      if (a.count == 0 || CompareVariants(v, a.min) < 0) a.min = v;
      if (a.count == 0 || CompareVariants(v, a.max) > 0) a.max = v;
      ++a.count;
    }
  }

  // ---- data ----

  void Open(Dataset& ds) {
    if (!in_.conn) throw Failure("Dataset " + ds.def->name + ": no database connection");
    std::vector<helper::Value> args;
    for (const auto& p : ds.def->params) args.push_back(ToValue(p.Eval(*this)));
    auto result = in_.conn->Query(ds.def->sql, args);
    if (!result) throw Failure("Dataset " + ds.def->name + ": " + result.error());
    ds.data = std::move(result.value());
    ds.current = ds.data.rows.empty() ? -1 : 0;
    ds.open = true;
  }

  void RunSection(const DataSection& s, bool reopen) {
    Dataset& ds = datasets_.at(UpperAscii(s.dataset));
    if (reopen) Open(ds);
    Reset(section_resets_[&s]);
    const int rows = static_cast<int>(ds.data.rows.size());
    if (rows == 0 && !s.print_if_empty) return;
    const int saved_line = line_no_;
    ds.current = rows ? 0 : -1;
    if (s.header.present) PrintBand(s.header, false);
    std::vector<std::optional<Variant>> last(s.groups.size());
    for (int r = 0; r < rows; ++r) {
      ds.current = r;
      line_no_ = r + 1;
      // The outermost group whose value changed closes itself and every inner group.
      std::size_t changed = s.groups.size();
      for (std::size_t g = 0; g < s.groups.size(); ++g) {
        const Variant v = s.groups[g].condition.Eval(*this);
        if (!last[g] || CompareVariants(*last[g], v) != 0) {
          changed = g;
          break;
        }
      }
      if (changed < s.groups.size()) {
        if (r > 0) {
          ds.current = r - 1;
          for (std::size_t g = s.groups.size(); g-- > changed;)
            if (s.groups[g].footer.present) PrintBand(s.groups[g].footer, false);
          ds.current = r;
        }
        for (std::size_t g = changed; g < s.groups.size(); ++g) {
          last[g] = s.groups[g].condition.Eval(*this);
          Reset(group_resets_[&s.groups[g]]);
        }
        for (std::size_t g = changed; g < s.groups.size(); ++g) {
          if (s.groups[g].header.present) PrintBand(s.groups[g].header, false);
        }
      }
      Feed(s);
      PrintBand(s.row, false);
      for (const auto& child : s.children) RunSection(child, true);
    }
    if (rows > 0) {
      ds.current = rows - 1;
      for (std::size_t g = s.groups.size(); g-- > 0;)
        if (s.groups[g].footer.present) PrintBand(s.groups[g].footer, false);
    }
    if (s.footer.present) PrintBand(s.footer, false);
    line_no_ = saved_line;
    // Later bands (summary, page footer) see the first row, as when the report began.
    ds.current = rows ? 0 : -1;
  }

  // ---- pages and bands ----

  double BodyBottom() const {
    return tpl_.page.height - tpl_.page.bottom -
           (tpl_.page_footer.present ? tpl_.page_footer.height : 0);
  }

  void FinishPage() {
    if (out_.pages.empty() || !tpl_.page_footer.present) return;
    cur_y_ = BodyBottom();
    PrintBand(tpl_.page_footer, true);
  }

  void NewPage() {
    FinishPage();
    out_.pages.emplace_back();
    ++page_no_;
    cur_y_ = tpl_.page.top;
    body_started_ = false;
    if (page_no_ == 1 && tpl_.title.present) PrintBand(tpl_.title, true);
    if (tpl_.page_header.present) PrintBand(tpl_.page_header, true);
  }

  bool Visible(const Expr& e) {
    if (e.empty()) return true;
    const Variant v = e.Eval(*this);
    return !v.IsNull() && v.ToBool();
  }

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
    return s;
  }

  std::shared_ptr<const Image> PictureOf(const ObjectDef& o) {
    if (!o.field.empty()) {
      const auto dot = o.field.find('.');
      const auto it =
          datasets_.find(UpperAscii(o.field.substr(0, dot == std::string::npos ? 0 : dot)));
      if (dot == std::string::npos || it == datasets_.end())
        throw ExprError("Unknown picture field '" + o.field + "'");
      const Dataset& ds = it->second;
      const std::string col = o.field.substr(dot + 1);
      for (std::size_t c = 0; c < ds.data.columns.size(); ++c) {
        if (!SameNameAscii(ds.data.columns[c].name, col)) continue;
        if (ds.current < 0) return nullptr;
        const helper::Value& v = ds.data.rows[ds.current][c];
        if (const auto* b = std::get_if<helper::Bytes>(&v)) return DecodeImage(*b);
        if (const auto* t = std::get_if<std::string>(&v))
          return DecodeImage(std::vector<std::uint8_t>(t->begin(), t->end()));
        return nullptr;
      }
      throw ExprError("Unknown picture field '" + o.field + "'");
    }
    const Variant v = o.source.Eval(*this);
    if (v.IsNull()) return nullptr;
    std::filesystem::path p = v.ToString();
    if (p.empty()) return nullptr;
    if (p.is_relative() && !tpl_.base_dir.empty()) p = std::filesystem::path(tpl_.base_dir) / p;
    // A missing picture leaves its place empty, as a photo not taken yet should.
    return LoadImageFile(p.string());
  }

  void PrintBand(const BandDef& band, bool page_band) {
    if (!Visible(band.visible)) return;
    std::vector<PreparedItem> items;
    double height = band.height;
    for (const auto& o : band.objects) {
      if (!Visible(o.visible)) continue;
      PreparedItem it;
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
          if (o.grow && !it.text.empty()) {
            const double need =
                MeasureTextHeight(it.text, o.font, o.w - 2 * o.padding, o.wrap) + 2 * o.padding;
            it.h = std::max(it.h, need);
          }
          break;
        case ObjectDef::Kind::Line:
          it.kind = PreparedItem::Kind::Line;
          break;
        case ObjectDef::Kind::Box:
          it.kind = PreparedItem::Kind::Box;
          if (it.frame.empty()) it.frame = "ltrb";
          break;
        case ObjectDef::Kind::Picture:
          it.kind = PreparedItem::Kind::Image;
          it.image = PictureOf(o);
          if (!it.image) continue;
          break;
        case ObjectDef::Kind::Barcode: {
          const Variant v = o.source.Eval(*this);
          const std::string data = v.IsNull() ? std::string() : v.ToString();
          if (data.empty()) continue;
          it.font.size = o.font.size;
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
          break;
        }
      }
      height = std::max(height, it.y + it.h);
      items.push_back(std::move(it));
    }
    if (!page_band) {
      if (band.start_new_page && body_started_)
        NewPage();
      else if (cur_y_ + height > BodyBottom() + 1e-6 && body_started_)
        NewPage();
      body_started_ = true;
    }
    PreparedPage& page = out_.pages.back();
    for (auto& it : items) {
      it.x += tpl_.page.left;
      it.y += cur_y_;
      page.items.push_back(std::move(it));
    }
    cur_y_ += height;
  }

  const Template& tpl_;
  const PrepareInput& in_;
  PreparedReport& out_;
  std::map<std::string, Dataset> datasets_;
  std::map<const ExprNode*, Aggregate> aggregates_;
  std::map<const DataSection*, std::vector<const ExprNode*>> feeds_;
  std::map<const DataSection*, std::vector<const ExprNode*>> section_resets_;
  std::map<const GroupDef*, std::vector<const ExprNode*>> group_resets_;
  std::map<const DataSection*, int> depth_;
  std::set<std::string> resolving_;
  int page_no_ = 0;
  int line_no_ = 0;
  double cur_y_ = 0;
  bool body_started_ = false;
};

}  // namespace

Status Prepare(const Template& tpl, const PrepareInput& input, PreparedReport& out) {
  out = PreparedReport{};
  try {
    Engine engine(tpl, input, out);
    engine.Run();
  } catch (const std::exception& e) {
    return Status::Error(e.what());
  }
  return {};
}

}  // namespace ov::report
