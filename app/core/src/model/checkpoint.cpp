/*
 * Writes and reads a saved state's manifest as JSON. The field tables drive reading: each entry
 * names a key, whether it may be absent or null, and the member it fills. The writer functions
 * emit the same keys in the same order by hand. Because a state's id is the digest of these exact
 * bytes, any change to key order, spacing or which members are left out gives new ids for the same
 * content.
 */
#include "model/checkpoint.hpp"

#include <algorithm>
#include <array>

#include "base/util.hpp"
#include "base/util_json.hpp"
#include "model/store.hpp"

namespace kestle::checkpoint {

namespace json = util::json;
using json::Presence;
using json::Reader;

namespace {

// Positions must follow HashScope's order, since the index read is cast straight to the enum;
// reordering would swap the scopes of stored manifests.
constexpr std::array<std::string_view, 2> kScopeNames = {"all", "manuscripts"};

// A missing "role" is read as the default, material; "work" stays empty when absent.
const json::Field<TabRef> kTabRefFields[] = {
    {"name", Presence::required, json::into<&TabRef::name, json::read_string>},
    {"kind", Presence::required, json::into<&TabRef::kind, json::read_string>},
    {"chunk", Presence::required, json::into<&TabRef::chunk, json::read_string>},
    {"role", Presence::defaulted, json::into<&TabRef::role, json::read_string>},
    {"work", Presence::optional, json::into<&TabRef::work, json::read_string>},
};
const json::Record<TabRef> kTabRef{"struct TabRef", kTabRefFields};

const json::Field<Cut> kCutFields[] = {
    {"manuscript", Presence::optional, json::into<&Cut::manuscript, json::read_string>},
    {"manuscript_hash", Presence::optional, json::into<&Cut::manuscript_hash, json::read_string>},
    {"asserted", Presence::optional, json::into<&Cut::asserted, json::read_string>},
    {"imported", Presence::defaulted, json::into<&Cut::imported, json::read_bool>},
    {"name", Presence::optional, json::into<&Cut::name, json::read_string>},
};
const json::Record<Cut> kCut{"struct Cut", kCutFields};

// "parent" may be left out of the object form, but its place in the array form must be
// filled: nullable.
const json::Field<Manifest> kManifestFields[] = {
    {"format", Presence::required, json::into<&Manifest::format, json::read_u32>},
    {"parent", Presence::nullable, json::into<&Manifest::parent, json::read_string>},
    {"tabs", Presence::required, json::into<&Manifest::tabs, json::list<json::record<kTabRef>>>},
    {"doc_hash", Presence::required, json::into<&Manifest::doc_hash, json::read_string>},
    {"hash_scope", Presence::defaulted,
     [](Reader& r, Manifest& m) { m.hash_scope = static_cast<HashScope>(json::read_enum(r, kScopeNames)); }},
    {"local_time_ms", Presence::required, json::into<&Manifest::local_time_ms, util::json_read_u64>},
    {"note", Presence::required, json::into<&Manifest::note, json::read_string>},
    {"cut", Presence::optional, json::into<&Manifest::cut, json::record<kCut>>},
    {"page", Presence::optional, json::into<&Manifest::page, presentation::read_page_setup>},
    {"presentation", Presence::optional, json::into<&Manifest::presentation, presentation::read_sheet>},
};
const json::Record<Manifest> kManifest{"struct Manifest", kManifestFields};

// Always writes "role", even the default, but "work" only when set; key order matches
// kTabRefFields.
void write_tab(json::Writer& w, const TabRef& t) {
  w.begin_object().key("name").string(t.name).key("kind").string(t.kind);
  w.key("chunk").string(t.chunk).key("role").string(t.role);
  if (t.work) w.key("work").string(*t.work);
  w.end_object();
}

// "imported" is always written; the four optional strings only when present.
void write_cut(json::Writer& w, const Cut& c) {
  w.begin_object();
  if (c.manuscript) w.key("manuscript").string(*c.manuscript);
  if (c.manuscript_hash) w.key("manuscript_hash").string(*c.manuscript_hash);
  if (c.asserted) w.key("asserted").string(*c.asserted);
  w.key("imported").boolean(c.imported);
  if (c.name) w.key("name").string(*c.name);
  w.end_object();
}

}  // namespace

std::string manifest_json(const Manifest& m) {
  json::Writer w(json::Layout::compact);
  w.begin_object().key("format").u64(m.format);
  // "parent" is always written, as null for a root state, so the array form keeps its position
  // filled.
  w.key("parent");
  if (m.parent) {
    w.string(*m.parent);
  } else {
    w.null();
  }
  w.key("tabs").begin_array();
  for (const auto& t : m.tabs) write_tab(w, t);
  w.end_array();
  // With no manuscript tab the key is left out and reads back as All; with at least one it is
  // "manuscripts", whatever m.hash_scope holds.
  w.key("doc_hash").string(m.doc_hash);
  // The scope follows the roles written, never the field: `all` is never written.
  if (std::any_of(m.tabs.begin(), m.tabs.end(), [](const TabRef& t) { return t.is_manuscript(); })) {
    w.key("hash_scope").string("manuscripts");
  }
  w.key("local_time_ms").u64(m.local_time_ms);
  w.key("note").string(m.note);
  if (m.cut) {
    w.key("cut");
    write_cut(w, *m.cut);
  }
  if (m.page) {
    w.key("page");
    presentation::write_page_setup(w, *m.page);
  }
  // A presentation that worth_storing rejects is left out, so it reads back as none.
  if (m.presentation && presentation::worth_storing(*m.presentation)) {
    w.key("presentation");
    presentation::write_presentation(w, *m.presentation);
  }
  w.end_object();
  return w.take();
}

Manifest read_manifest(std::string_view text) {
  // The whole text must be one manifest record; position-bearing errors come from json::read_text.
  return json::read_text(text, [](Reader& r) { return json::read_record(r, kManifest); });
}

// The key is always set, so a reply shows null rather than omitting "page".
void put_page_setup_json(nlohmann::json& obj, const std::optional<presentation::PageSetup>& page) {
  obj["page"] = page ? presentation::page_setup_to_value(*page) : nlohmann::json(nullptr);
}

}  // namespace kestle::checkpoint
