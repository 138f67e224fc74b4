/*
 * Builds a sample project by sending a fixed sequence of JSON commands through a caller-supplied
 * send function. All prose comes from a JSON text table compiled into the program. Chapter and
 * notes tabs are assembled as paragraph lists and then wrapped in checkpoint requests.
 * build_sample stores a picture, makes a first-draft checkpoint, sets the manuscript role, and
 * adds comments and paragraph looks. It then makes a second-draft checkpoint whose parent is the
 * latest log entry. Replies are read leniently, so a missing or non-string member becomes empty
 * text.
 */
#include "docx/fixture.hpp"

#include <string_view>

#include "base/util.hpp"
#include "base/util_json.hpp"

namespace kestle::fixture {

namespace {

using canonical::ParaInput;
using nlohmann::json;

// The included file must expand to a single string literal holding the JSON table.
constexpr std::string_view kTexts =
#include "docx/fixture_texts.inc"
    ;

const json& texts() {
  // The table is parsed once, on first use, and every later call shares the result.
  static const json parsed = util::json::parse(kTexts);
  return parsed;
}

// at throws when the key is missing, and get throws when the value is not a string.
std::string text_at(std::string_view key) { return texts().at(std::string(key)).get<std::string>(); }

json para_json(const ParaInput& p) {
  // item stays null for a plain paragraph; a list item becomes an object with depth and ordered.
  json item = nullptr;
  if (p.item) item = {{"depth", p.item->depth}, {"ordered", p.item->ordered}};
  return {{"item", std::move(item)}, {"level", p.level}, {"text", p.text}};
}

json tab_json(std::string_view name, std::string_view kind, const std::vector<ParaInput>& paragraphs) {
  json paras = json::array();
  for (const ParaInput& p : paragraphs) paras.push_back(para_json(p));
  return {{"kind", kind}, {"name", name}, {"paragraphs", std::move(paras)}};
}

std::string with_digest(std::string text, const std::string& digest) {
  // The "{DOT}" placeholder is replaced by the digest, which build_sample passes as the stored
  // picture's hash. Text without the placeholder is returned unchanged.
  if (util::str_contains(text, "{DOT}")) text = util::str_replace(text, "{DOT}", digest);
  return text;
}

// The member of an object reply when it is a string; else the empty text.
std::string string_member(const json& reply, const char* name) {
  if (!reply.is_object()) return {};
  const auto it = reply.find(name);
  return it != reply.end() && it->is_string() ? it->get<std::string>() : std::string();
}

json checkpoint_request(const std::string& project, bool second_draft, const std::string& digest, json parent) {
  // The manuscript tab comes first, followed by the notes tabs in table order. The parent is null
  // for the first draft.
  json tabs = json::array({tab_json(text_at("manuscript"), "prose", manuscript_paragraphs(second_draft, digest))});
  for (json& t : notes_tabs(digest)) tabs.push_back(std::move(t));
  return {{"cmd", "checkpoint"},
          {"project", project},
          {"tabs", std::move(tabs)},
          {"parent", std::move(parent)},
          {"note", second_draft ? "second draft" : "first draft"},
          {"presentation", json::array()}};
}

json look_request(const std::string& project, const std::string& tab, const std::string& para, json align, json face) {
  // para is null, so the paragraph is identified by its text. A null align or face leaves that
  // look unset.
  return {{"cmd", "setparagraphpresentation"},
          {"project", project},
          {"tab", tab},
          {"para_text", para},
          {"para", nullptr},
          {"align", std::move(align)},
          {"face", std::move(face)},
          {"clear", false}};
}

}  // namespace

// A heading has level 1 and no list item.
ParaInput heading(std::string text) { return ParaInput{1, std::nullopt, std::move(text)}; }

// A list item has level 0.
ParaInput list_item(bool ordered, std::size_t depth, std::string text) {
  return ParaInput{0, canonical::Item{ordered, depth}, std::move(text)};
}

std::vector<ParaInput> chapter(std::uint64_t number, const std::string& title, bool second_draft) {
  const json& t = texts();
  std::vector<ParaInput> out;
  out.push_back(heading(title));
  // The road sentence is built from road[0], then the chapter number, then road[1].
  out.push_back(canonical::plain_paragraph(t["road"][0].get<std::string>() + std::to_string(number) +
                                           t["road"][1].get<std::string>()));
  out.push_back(canonical::plain_paragraph(text_at("counting")));
  if (number == t["figure_chapter"].get<std::uint64_t>()) out.push_back(canonical::plain_paragraph(text_at("figure")));
  if (number == t["list_chapter"].get<std::uint64_t>()) {
    out.push_back(canonical::plain_paragraph(text_at("list_intro")));
    for (const json& item : t["list"]) {
      out.push_back(list_item(item[0].get<bool>(), item[1].get<std::size_t>(), item[2].get<std::string>()));
    }
  }
  // An empty paragraph always comes before the sentence that differs between the drafts.
  out.push_back(canonical::plain_paragraph(""));
  out.push_back(canonical::plain_paragraph(t["nothing"][second_draft ? 1 : 0].get<std::string>()));
  for (const char* key : {"toll", "scene_break", "dust", "page_break"}) {
    out.push_back(canonical::plain_paragraph(text_at(key)));
  }
  return out;
}

std::vector<ParaInput> manuscript_paragraphs(bool second_draft, const std::string& digest) {
  const json& t = texts();
  std::vector<ParaInput> out{heading(text_at("manuscript"))};
  for (const json& p : t["opening"]) out.push_back(canonical::plain_paragraph(p.get<std::string>()));
  for (const json& c : t["chapters"]) {
    const auto number = c[0].get<std::uint64_t>();
    // The second draft drops one chapter, takes its titles from column 2 instead of column 1, and
    // appends the added chapter at the end.
    if (second_draft && number == t["dropped_chapter"].get<std::uint64_t>()) continue;
    for (ParaInput& p : chapter(number, c[second_draft ? 2 : 1].get<std::string>(), second_draft)) {
      out.push_back(std::move(p));
    }
  }
  if (second_draft) {
    const json& added = t["added_chapter"];
    for (ParaInput& p : chapter(added[0].get<std::uint64_t>(), added[1].get<std::string>(), true)) {
      out.push_back(std::move(p));
    }
  }
  // The digest is substituted only after every paragraph is built, so it reaches text from every
  // source.
  for (ParaInput& p : out) p.text = with_digest(std::move(p.text), digest);
  return out;
}

json notes_tabs(const std::string& digest) {
  json out = json::array();
  for (const json& tab : texts()["notes"]) {
    const std::string name = tab[0].get<std::string>();
    std::vector<ParaInput> paragraphs{heading(name)};
    for (const json& p : tab[1])
      paragraphs.push_back(canonical::plain_paragraph(with_digest(p.get<std::string>(), digest)));
    out.push_back(tab_json(name, "notes", paragraphs));
  }
  return out;
}

FixtureReply build_sample(const std::string& project, const Send& send) {
  const json& t = texts();
  FixtureReply out;
  out.manuscript = text_at("manuscript");
  // When the putblob reply has no string hash, image is empty and every "{DOT}" becomes empty
  // text.
  out.image = string_member(send({{"cmd", "putblob"}, {"project", project}, {"base64", text_at("picture")}}), "hash");
  out.first = string_member(send(checkpoint_request(project, false, out.image, nullptr)), "id");
  send({{"cmd", "settabrole"}, {"project", project}, {"tab", out.manuscript}, {"role", "manuscript"}});
  // Each comment row holds the paragraph text, the quote and the comment text, and all rows share
  // one author.
  for (const json& c : t["comments"]) {
    send({{"cmd", "addcomment"},
          {"project", project},
          {"tab", out.manuscript},
          {"para_text", c[0]},
          {"quote", c[1]},
          {"author", t["comment_author"]},
          {"text", c[2]},
          {"para", nullptr}});
  }
  for (const json& para : t["centred"]) send(look_request(project, out.manuscript, para, "center", nullptr));
  const json& face = t["face"];
  // The face row names its own tab, paragraph and face, and its alignment is left null.
  send(look_request(project, face[0], face[1], nullptr, face[2]));

  // The second draft goes on from whatever the looks and comments left as the latest state.
  json parent = nullptr;
  const json log = send({{"cmd", "log"}, {"project", project}});
  // The parent stays null unless the log is a non-empty array whose last entry is an object with a
  // string id.
  if (log.is_array() && !log.empty() && log.back().is_object()) {
    if (const auto id = log.back().find("id"); id != log.back().end() && id->is_string()) parent = *id;
  }
  out.second = string_member(send(checkpoint_request(project, true, out.image, std::move(parent))), "id");
  return out;
}

json reply_to_json(const FixtureReply& reply) {
  json out = json::object();
  util::json_put_str(out, "first", reply.first);
  util::json_put_str(out, "image", reply.image);
  util::json_put_str(out, "manuscript", reply.manuscript);
  util::json_put_str(out, "second", reply.second);
  return out;
}

}  // namespace kestle::fixture
