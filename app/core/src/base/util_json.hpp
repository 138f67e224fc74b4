#pragma once
// The one home of JSON in the core, in three rooms: base/json_text.hpp (the exact text layout of
// every JSON file and reply, number forms, the parser and cursors), base/json_records.hpp (record
// readers with their error texts) and base/json_values.hpp (reply value builders). Including this
// header gives all three.
//
// Values are nlohmann::json (objects keep members unique and in ascending byte order).
//
// Writing text: util::json::Writer lays out compact or two-space pretty text; stored
// records are written field by field in their own order, values by util::json::dump.
//
//   util::json::Writer w(util::json::Layout::pretty);
//   w.begin_object().key("name").string(meta.name).key("created_ms").u64(meta.created_ms);
//   if (meta.author) w.key("author").string(*meta.author);
//   std::string text = w.end_object().take();
//
// Reading records: a record type gets a field table (member name, presence rule, a
// decode callback); util::json::read_record decodes it from the object form (members in
// any order, unknown ones skipped) or the array form (fields in declaration order).
// The same table serves stored files (util::json::read_text: errors end with
// " at line L column C") and parsed requests (util::json::ValueReader: no position).
//
//   struct TabRef { std::string name, kind, chunk, role = "material"; std::optional<std::string> work; };
//   namespace json = kestle::util::json;
//   using json::Presence;
//   const json::Field<TabRef> tab_ref_fields[] = {
//       {"name", Presence::required, json::into<&TabRef::name, json::read_string>},
//       {"kind", Presence::required, json::into<&TabRef::kind, json::read_string>},
//       {"chunk", Presence::required, json::into<&TabRef::chunk, json::read_string>},
//       {"role", Presence::defaulted, json::into<&TabRef::role, json::read_string>},
//       {"work", Presence::optional, [](json::Reader& r, TabRef& t) { t.work = json::read_string(r); }},
//   };
//   const json::Record<TabRef> tab_ref{"struct TabRef", tab_ref_fields};
//
//   TabRef a = json::read_text(text, [](json::Reader& r) { return json::read_record(r, tab_ref); });
//   json::ValueReader vr(request_value);  // the value must outlive the reader
//   TabRef b = json::read_record(vr, tab_ref);
//
// A callback is called only for a present value; for `optional` and `nullable` fields a
// null never reaches it (the field stays none). Defaults are the record's own initial
// values. Nested records, lists and enumerations are read from a callback with
// read_record, read_list (or into<&R::tabs, list<record<tab_ref>>>) and read_enum.
// A request's array form reads its command name and then calls read_record_rest; in the
// object form a member named by no field (such as "cmd") is skipped. Anything the table
// cannot say (flattened members, tagged unions) is written against Reader directly.
#include "base/json_records.hpp"
#include "base/json_text.hpp"
#include "base/json_values.hpp"
