/*
 * Reads and writes a checkpoint manifest as compact JSON. Field tables describe TabRef, Cut and
 * Manifest for util::json::read_record, which accepts the object or array form, while
 * manifest_json writes members in a fixed order through write_tab and write_cut and leaves out
 * absent optional fields. hash_scope is written only as "manuscripts", and only when some tab is a
 * manuscript; page and presentation go through the presentation readers and writers. load fetches
 * a stored object from the project's store by id and parses it with read_manifest.
 */
#include "checkpoint.hpp"

#include <algorithm>
#include <array>

#include "store.hpp"
#include "util.hpp"
#include "util_json.hpp"

namespace kestle::checkpoint {

namespace json = util::json;
using json::Presence;
using json::Reader;

namespace {

// read_enum gives an index that is cast straight to HashScope, so these names must keep the enum's
// order.
constexpr std::array<std::string_view, 2> kScopeNames = {"all", "manuscripts"};

// Order matters: the array form of a TabRef fills these fields by position.
const json::Field<TabRef> kTabRefFields[] = {
    {"name", Presence::required, [](Reader& r, TabRef& t) { t.name = json::read_string(r); }},
    {"kind", Presence::required, [](Reader& r, TabRef& t) { t.kind = json::read_string(r); }},
    {"chunk", Presence::required, [](Reader& r, TabRef& t) { t.chunk = json::read_string(r); }},
    {"role", Presence::defaulted, [](Reader& r, TabRef& t) { t.role = json::read_string(r); }},
    {"work", Presence::optional, [](Reader& r, TabRef& t) { t.work = json::read_string(r); }},
};
const json::Record<TabRef> kTabRef{"struct TabRef", kTabRefFields};

// Every Cut field may be left out; a missing imported keeps the Cut's own initial value.
const json::Field<Cut> kCutFields[] = {
    {"manuscript", Presence::optional, [](Reader& r, Cut& c) { c.manuscript = json::read_string(r); }},
    {"manuscript_hash", Presence::optional, [](Reader& r, Cut& c) { c.manuscript_hash = json::read_string(r); }},
    {"asserted", Presence::optional, [](Reader& r, Cut& c) { c.asserted = json::read_string(r); }},
    {"imported", Presence::defaulted, [](Reader& r, Cut& c) { c.imported = json::read_bool(r); }},
    {"name", Presence::optional, [](Reader& r, Cut& c) { c.name = json::read_string(r); }},
};
const json::Record<Cut> kCut{"struct Cut", kCutFields};

// "parent" may be left out of the object form, but its place in the array form must be
// filled: nullable.
const json::Field<Manifest> kManifestFields[] = {
    {"format", Presence::required, [](Reader& r, Manifest& m) { m.format = json::read_u32(r); }},
    {"parent", Presence::nullable, [](Reader& r, Manifest& m) { m.parent = json::read_string(r); }},
    {"tabs", Presence::required,
     [](Reader& r, Manifest& m) {
       // Each list element is a whole TabRef record, read in either form.
       m.tabs = json::read_list(r, [](Reader& r) { return json::read_record(r, kTabRef); });
     }},
    {"doc_hash", Presence::required, [](Reader& r, Manifest& m) { m.doc_hash = json::read_string(r); }},
    {"hash_scope", Presence::defaulted,
     [](Reader& r, Manifest& m) { m.hash_scope = static_cast<HashScope>(json::read_enum(r, kScopeNames)); }},
    {"local_time_ms", Presence::required, [](Reader& r, Manifest& m) { m.local_time_ms = util::json_read_u64(r); }},
    {"note", Presence::required, [](Reader& r, Manifest& m) { m.note = json::read_string(r); }},
    {"cut", Presence::optional, [](Reader& r, Manifest& m) { m.cut = json::read_record(r, kCut); }},
    {"page", Presence::optional, [](Reader& r, Manifest& m) { m.page = presentation::read_page_setup(r); }},
    {"presentation", Presence::optional,
     [](Reader& r, Manifest& m) { m.presentation = presentation::read_sheet(r); }},
};
const json::Record<Manifest> kManifest{"struct Manifest", kManifestFields};

// role is always written, even at its default value, and work only when set.
void write_tab(json::Writer& w, const TabRef& t) {
  w.begin_object().key("name").string(t.name).key("kind").string(t.kind);
  w.key("chunk").string(t.chunk).key("role").string(t.role);
  if (t.work) w.key("work").string(*t.work);
  w.end_object();
}

// imported is written even when false; the optional strings only when present.
void write_cut(json::Writer& w, const Cut& c) {
  w.begin_object();
  if (c.manuscript) w.key("manuscript").string(*c.manuscript);
  if (c.manuscript_hash) w.key("manuscript_hash").string(*c.manuscript_hash);
  if (c.asserted) w.key("asserted").string(*c.asserted);
  w.key("imported").boolean(c.imported);
  if (c.name) w.key("name").string(*c.name);
  w.end_object();
}

// A presentation is only worth storing when some sheet carries something; its empty sheets
// then travel with it.
bool worth_storing(const presentation::Presentation& p) {
  return std::any_of(p.begin(), p.end(), [](const auto& entry) { return !entry.second.empty(); });
}

}  // namespace

std::string manifest_json(const Manifest& m) {
  json::Writer w(json::Layout::compact);
  w.begin_object().key("format").u64(m.format);
  // With no parent the member is written as null rather than left out.
  w.key("parent");
  if (m.parent) {
    w.string(*m.parent);
  } else {
    w.null();
  }
  w.key("tabs").begin_array();
  // Tabs are written in their in-memory order.
  for (const auto& t : m.tabs) write_tab(w, t);
  w.end_array();
  w.key("doc_hash").string(m.doc_hash);
  // The scope follows the roles written, never the field: `all` is never written.
  if (std::any_of(m.tabs.begin(), m.tabs.end(), [](const TabRef& t) { return t.is_manuscript(); })) {
    w.key("hash_scope").string("manuscripts");
  }
  w.key("local_time_ms").u64(m.local_time_ms);
  w.key("note").string(m.note);
  // cut, page and presentation are left out when absent, matching their optional rule in the
  // reader.
  if (m.cut) {
    w.key("cut");
    write_cut(w, *m.cut);
  }
  if (m.page) {
    w.key("page");
    presentation::write_page_setup(w, *m.page);
  }
  // A set presentation whose sheets are all empty is dropped, so reading it back gives none.
  if (m.presentation && worth_storing(*m.presentation)) {
    w.key("presentation");
    presentation::write_presentation(w, *m.presentation);
  }
  w.end_object();
  return w.take();
}

// Read errors carry the line and column within the stored text.
Manifest read_manifest(std::string_view text) {
  return json::read_text(text, [](Reader& r) { return json::read_record(r, kManifest); });
}

SavedState load(const std::filesystem::path& project, std::string_view id) {
  // Failures from store::get pass through unchanged; the id is kept beside the parsed manifest.
  const std::string bytes = store::get(store::Store{project}, id);
  return SavedState{std::string(id), read_manifest(bytes)};
}

void put_page_setup_json(nlohmann::json& obj, const std::optional<presentation::PageSetup>& page) {
  // Unlike manifest_json, which leaves out a missing page, this puts page in the reply object as
  // null.
  obj["page"] = page ? presentation::page_setup_to_value(*page) : nlohmann::json(nullptr);
}

}  // namespace kestle::checkpoint
