// Typesets and exports: the author's named typesetting choices and the commands that write a tab
// out in another format.
#include <filesystem>

#include "api/api_cases.hpp"
#include "export/fonts.hpp"
#include "export/typesets.hpp"
#include "protocol/reply.hpp"

namespace kestle::api::cases {

using nlohmann::json;

// The project's store is not opened: typesets live beside it, and listing writes nothing.
json run(request::Typesets&& r) { return reply::encode_typesets(typesets::list(r.project)); }

// A refusal answers the refusal, never the list.
json run(request::SaveTypeset&& r) {
  typesets::save(r.project, r.typeset);
  return reply::encode_typesets(typesets::list(r.project));
}

json run(request::DeleteTypeset&& r) {
  typesets::delete_typeset(r.project, r.id);
  return reply::encode_typesets(typesets::list(r.project));
}

json run(request::Fonts&&) { return fonts::fonts_reply(fonts::list_fonts()); }

}  // namespace kestle::api::cases
