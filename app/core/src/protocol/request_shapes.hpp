/*
 * Declares the field table of every request record and the kinds that let those tables read and
 * write types kept by other modules. Each Shape specialization gives a record's expecting name and
 * a tuple of field entries, each pairing a JSON key with a member pointer and a kind such as Str,
 * Usize, Rec or ListOf. Each Kind struct supplies a type, a static read from a Reader and a static
 * write to json. A tab's paragraphs go through KnownParas, so a list whose text was decoded before
 * is shared rather than built again.
 */
#pragma once
// The field tables of every command and of every record the commands carry.
#include "protocol/request.hpp"
#include "protocol/request_read.hpp"

namespace kestle::record_shape {

// The request records are named as the protocol names them; only protocol code includes this.
using namespace request;

// ---- Kinds of the records owned by other modules ----

struct AlignKind {
  using type = presentation::Align;
  static type read(Reader& r) { return presentation::read_align(r); }
  static json write(type v) { return presentation::alignment_to_value(v); }
};

struct DirectionKind {
  using type = cards::Direction;
  static type read(Reader& r) { return cards::read_direction(r); }
  // Written as the direction's name string, not as a number.
  static json write(type v) { return std::string(cards::direction_name(v)); }
};

json write_block(const cards::Block& block);

struct BlockKind {
  using type = cards::Block;
  static type read(Reader& r) { return cards::read_block(r); }
  static json write(const type& v) { return write_block(v); }
};

// Read by the rules that also read "working.json".
struct WorkingCopyKind {
  using type = working::WorkingCopy;
  static type read(Reader& r) { return js::read_record(r, working::kSentWorkingCopyRecord); }
  // head becomes JSON null when absent; the tabs, held as JSON text, are parsed back so they nest
  // as a value instead of a quoted string.
  static json write(const type& v) {
    return {
        {"head", v.head ? json(*v.head) : json(nullptr)}, {"saved_ms", v.saved_ms}, {"tabs", js::parse(v.tabs.text)}};
  }
};

// Always an array of exactly three elements, never an object.
struct SizeTripleKind {
  using type = SizeTriple;
  static type read(Reader& r);
  // The three elements always come in the order card, cols, rows.
  static json write(const type& v) { return json::array({v.card, v.cols, v.rows}); }
};

// ---- Records ----

template <>
struct Shape<canonical::Item> {
  static constexpr std::string_view expecting = "struct Item";
  static constexpr auto fields =
      std::make_tuple(req<Bool>("ordered", &canonical::Item::ordered), req<Usize>("depth", &canonical::Item::depth));
};

template <>
struct Shape<ParaInput> {
  static constexpr std::string_view expecting = "struct ParaInput";
  // level uses dflt and item is a nested Item record behind opt; only text is taken with req.
  static constexpr auto fields =
      std::make_tuple(dflt<Usize>("level", &ParaInput::level), opt<Rec<canonical::Item>>("item", &ParaInput::item),
                      req<Str>("text", &ParaInput::text));
};
using Paras = ListOf<Rec<ParaInput>>;

// A tab's paragraph list, handed on from request::known_paragraphs() when its text was read before.
struct KnownParas {
  using type = canonical::SharedParas;
  static type read(Reader& r);
  // Dereferences the shared list, so it must not be null; the JSON is the same as for a plain
  // Paras list, so sharing never shows in the output.
  static json write(const type& v) { return Paras::write(*v); }
};

template <>
struct Shape<TabInput> {
  static constexpr std::string_view expecting = "struct TabInput";
  // paragraphs goes through KnownParas rather than Paras, which lets repeated tab texts share one
  // decoded list.
  static constexpr auto fields = std::make_tuple(req<Str>("name", &TabInput::name), req<Str>("kind", &TabInput::kind),
                                                 req<KnownParas>("paragraphs", &TabInput::paragraphs));
};

template <>
struct Shape<StatedPara> {
  static constexpr std::string_view expecting = "struct StatedPara";
  // Only the paragraph index is taken with req; align, front and space_after use opt, space_after
  // as a U8.
  static constexpr auto fields =
      std::make_tuple(req<Usize>("para", &StatedPara::para), opt<AlignKind>("align", &StatedPara::align),
                      opt<Bool>("front", &StatedPara::front), opt<U8>("space_after", &StatedPara::space_after));
};

template <>
struct Shape<StatedPresentation> {
  static constexpr std::string_view expecting = "struct StatedPresentation";
  static constexpr auto fields =
      std::make_tuple(req<Str>("tab", &StatedPresentation::tab),
                      req<ListOf<Rec<StatedPara>>>("paragraphs", &StatedPresentation::paragraphs));
};

template <>
struct Shape<StagedFile> {
  static constexpr std::string_view expecting = "struct StagedFile";
  // The file's content travels as base64 text under the key base64.
  static constexpr auto fields =
      std::make_tuple(req<Str>("name", &StagedFile::name), req<Str>("base64", &StagedFile::base64));
};

template <>
struct Shape<DraftInput> {
  static constexpr std::string_view expecting = "struct DraftInput";
  static constexpr auto fields =
      std::make_tuple(req<Str>("path", &DraftInput::path), opt<Str>("tab", &DraftInput::tab),
                      req<Str>("name", &DraftInput::name), opt<Str>("asserted", &DraftInput::asserted));
};

template <>
struct Shape<ParaRef> {
  static constexpr std::string_view expecting = "struct ParaRef";
  static constexpr auto fields =
      std::make_tuple(req<Str>("para_text", &ParaRef::para_text), opt<Usize>("para", &ParaRef::para));
};

template <>
struct Shape<habits::List> {
  static constexpr std::string_view expecting = "struct List";
  static constexpr auto fields =
      std::make_tuple(req<Str>("name", &habits::List::name), req<ListOf<Str>>("words", &habits::List::words));
};

}  // namespace kestle::record_shape
