#pragma once
// The field tables of every command and of every record the commands carry.
#include "protocol/request.hpp"
#include "protocol/request_read.hpp"

namespace kestle::request::read {

// ---- Kinds of the records owned by other modules ----

struct AlignKind {
  using type = presentation::Align;
  static type read(Reader& r) { return presentation::read_align(r); }
  static json write(type v) { return presentation::alignment_to_value(v); }
};

struct DirectionKind {
  using type = cards::Direction;
  static type read(Reader& r) { return cards::read_direction(r); }
  static json write(type v) { return std::string(cards::direction_name(v)); }
};

json write_block(const cards::Block& block);

struct BlockKind {
  using type = cards::Block;
  static type read(Reader& r) { return cards::read_block(r); }
  static json write(const type& v) { return write_block(v); }
};

// Read by the table that also reads "working.json".
struct WorkingCopyKind {
  using type = working::WorkingCopy;
  static type read(Reader& r) { return js::read_record(r, working::kWorkingCopyRecord); }
  static json write(const type& v) {
    return {{"head", v.head ? json(*v.head) : json(nullptr)}, {"saved_ms", v.saved_ms}, {"tabs", v.tabs}};
  }
};

// Always an array of exactly three elements, never an object.
struct SizeTripleKind {
  using type = SizeTriple;
  static type read(Reader& r);
  static json write(const type& v) { return json::array({v.card, v.cols, v.rows}); }
};

// ---- Records ----

template <>
struct Shape<canonical::Item> {
  static constexpr std::string_view expecting = "struct Item";
  static constexpr auto fields = std::make_tuple(req<Bool>("ordered", &canonical::Item::ordered),
                                                 req<Usize>("depth", &canonical::Item::depth));
};

template <>
struct Shape<ParaInput> {
  static constexpr std::string_view expecting = "struct ParaInput";
  static constexpr auto fields = std::make_tuple(dflt<Usize>("level", &ParaInput::level),
                                                 opt<Rec<canonical::Item>>("item", &ParaInput::item),
                                                 req<Str>("text", &ParaInput::text));
};
using Paras = ListOf<Rec<ParaInput>>;

template <>
struct Shape<TabInput> {
  static constexpr std::string_view expecting = "struct TabInput";
  static constexpr auto fields =
      std::make_tuple(req<Str>("name", &TabInput::name), req<Str>("kind", &TabInput::kind),
                      req<Paras>("paragraphs", &TabInput::paragraphs));
};

template <>
struct Shape<StatedPara> {
  static constexpr std::string_view expecting = "struct StatedPara";
  static constexpr auto fields = std::make_tuple(
      req<Usize>("para", &StatedPara::para), opt<AlignKind>("align", &StatedPara::align),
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
struct Shape<goals::Goal> {
  using G = goals::Goal;
  static constexpr std::string_view expecting = "struct Goal";
  static constexpr auto fields =
      std::make_tuple(req<Str>("tab", &G::tab), req<U64>("target", &G::target),
                      req<U64>("from_ms", &G::from_ms), req<U64>("to_ms", &G::to_ms));
};

template <>
struct Shape<habits::List> {
  static constexpr std::string_view expecting = "struct List";
  static constexpr auto fields =
      std::make_tuple(req<Str>("name", &habits::List::name), req<ListOf<Str>>("words", &habits::List::words));
};

template <>
struct Shape<typesets::Paper> {
  using P = typesets::Paper;
  static constexpr std::string_view expecting = "struct Paper";
  static constexpr auto fields =
      std::make_tuple(req<F32>("width_pt", &P::width_pt), req<F32>("height_pt", &P::height_pt));
};

template <>
struct Shape<running::Line> {
  using L = running::Line;
  static constexpr std::string_view expecting = "struct Line";
  static constexpr auto fields = std::make_tuple(dflt<Str>("left", &L::left), dflt<Str>("center", &L::center),
                                                 dflt<Str>("right", &L::right));
};

template <>
struct Shape<running::Running> {
  using R = running::Running;
  static constexpr std::string_view expecting = "struct Running";
  static constexpr auto fields = std::make_tuple(dflt<Rec<running::Line>>("header", &R::header),
                                                 dflt<Rec<running::Line>>("footer", &R::footer),
                                                 dflt<Bool>("omit_on_first", &R::omit_on_first));
};

template <>
struct Shape<typesets::Typeset> {
  using T = typesets::Typeset;
  static constexpr std::string_view expecting = "struct Typeset";
  static constexpr auto fields = std::make_tuple(
      req<Str>("id", &T::id), req<Str>("name", &T::name), opt<Rec<typesets::Paper>>("paper", &T::paper),
      opt<F64>("margin_in", &T::margin_in), opt<Str>("font", &T::font), opt<F64>("size_pt", &T::size_pt),
      opt<F64>("line_spacing", &T::line_spacing), opt<F64>("first_line_indent_pt", &T::first_line_indent_pt),
      opt<F64>("space_after_pt", &T::space_after_pt),
      opt<Bool>("indent_after_heading", &T::indent_after_heading), opt<Bool>("justify", &T::justify),
      opt<Bool>("chapter_page_break", &T::chapter_page_break),
      opt<Bool>("center_chapters", &T::center_chapters),
      opt<Bool>("center_scene_marks", &T::center_scene_marks), opt<Str>("scene_break", &T::scene_break),
      opt<Bool>("one_space", &T::one_space), opt<Str>("citation_style", &T::citation_style),
      opt<Rec<running::Running>>("running", &T::running), dflt<StrMap>("hands", &T::hands));
};

// ---- Card records ----

template <>
struct Shape<cards::Item> {
  static constexpr std::string_view expecting = "struct Item";
  static constexpr auto fields =
      std::make_tuple(req<Str>("text", &cards::Item::text), opt<Str>("url", &cards::Item::url));
};

template <>
struct Shape<cards::Shot> {
  using S = cards::Shot;
  static constexpr std::string_view expecting = "struct Shot";
  static constexpr auto fields = std::make_tuple(req<Str>("hash", &S::hash), opt<Str>("caption", &S::caption),
                                                 dflt<Str>("alt", &S::alt));
};

template <>
struct Shape<cards::Spot> {
  using S = cards::Spot;
  static constexpr std::string_view expecting = "struct Spot";
  static constexpr auto fields = std::make_tuple(req<Str>("card", &S::card), req<U32>("col", &S::col),
                                                 req<U32>("row", &S::row), dflt<U32>("cols", &S::cols),
                                                 dflt<U32>("rows", &S::rows), dflt<Bool>("sized", &S::sized));
};

template <>
struct Shape<cards::Block::Text> {
  static constexpr std::string_view expecting = "struct variant Block::Text";
  static constexpr auto fields = std::make_tuple(req<Str>("text", &cards::Block::Text::text));
};

template <>
struct Shape<cards::Block::List> {
  using L = cards::Block::List;
  static constexpr std::string_view expecting = "struct variant Block::List";
  static constexpr auto fields =
      std::make_tuple(opt<Str>("label", &L::label), dflt<Bool>("ordered", &L::ordered),
                      req<ListOf<Rec<cards::Item>>>("items", &L::items));
};

template <>
struct Shape<cards::Block::Image> {
  using I = cards::Block::Image;
  static constexpr std::string_view expecting = "struct variant Block::Image";
  static constexpr auto fields = std::make_tuple(req<Str>("hash", &I::hash), dflt<Str>("alt", &I::alt));
};

template <>
struct Shape<cards::Block::Gallery> {
  using G = cards::Block::Gallery;
  static constexpr std::string_view expecting = "struct variant Block::Gallery";
  static constexpr auto fields =
      std::make_tuple(opt<Str>("label", &G::label), req<ListOf<Rec<cards::Shot>>>("shots", &G::shots));
};

}  // namespace kestle::request::read
