/*
 * Reads the comments part into WordComment records, gives each the place where its reference mark
 * was met, and scans the package's custom XML items for a Word bibliography. read_comments must
 * run before place_comments, which fills the place fields from the anchor and quote maps built
 * while the body was converted.
 */
#include "docx/docx_comments.hpp"

#include "base/error.hpp"
#include "model/canonical.hpp"
#include "model/inline_marks.hpp"

namespace kestle::docx {

std::vector<WordComment> read_comments(std::string_view comments, const DocxPatterns& patterns) {
  std::vector<WordComment> out;
  for (const regex::Match& m : patterns.comment.all(comments)) {
    const std::string_view element = m.text();
    WordComment c;
    c.id = std::string(first_group(patterns.comment_id, element).value_or(std::string_view{}));
    c.author = std::string(first_group(patterns.author, element).value_or(std::string_view{}));
    std::string joined;
    bool first = true;
    // Text runs are joined with one space before entities are decoded, so runs "a" and "b" give "a
    // b"; trimming touches only the two ends.
    for (const std::string_view piece : import::capture_text(patterns.text, element)) {
      if (!first) joined += ' ';
      joined += piece;
      first = false;
    }
    c.text = std::string(canonical::detail::trim_white(canonical::decode_xml_entities(joined)));
    out.push_back(std::move(c));
  }
  return out;
}

void place_comments(std::vector<WordComment>& comments, const AnchorMap& anchors, const QuoteMap& quotes) {
  for (WordComment& c : comments) {
    const auto found = anchors.find(c.id);
    // A comment without an anchor also gets no quote, even when its range was quoted.
    if (found == anchors.end()) continue;
    c.part = found->second.part;
    c.para = found->second.count;
    c.anchor = inline_marks::text_hash(found->second.text);
    const auto quote = quotes.find(c.id);
    if (quote != quotes.end()) c.quote = quote->second;
  }
}

std::optional<std::size_t> next_custom_xml_item(const std::vector<zip::Entry>& entries, std::size_t from) {
  for (std::size_t i = from; i < entries.size(); ++i) {
    const std::string& name = entries[i].name;
    // 14 is the length of "customXml/item"; the "Props" test leaves out the item property parts.
    if (name.size() >= 14 && name.starts_with("customXml/item") && name.ends_with(".xml") &&
        name.find("Props") == std::string::npos) {
      return i;
    }
  }
  return std::nullopt;
}

std::optional<std::string> find_bibliography(const zip::Reader& archive, const std::vector<zip::Entry>& entries) {
  // Each call resumes one past the last item found, so every item is tried once, in directory
  // order.
  for (auto i = next_custom_xml_item(entries, 0); i; i = next_custom_xml_item(entries, *i + 1)) {
    std::string text;
    try {
      text = archive.read_text(std::string_view(entries[*i].name));
    } catch (const Error&) {
      continue;  // an item that cannot be read is no bibliography
    }
    if (text.find("2006/bibliography") != std::string::npos && text.find("Source>") != std::string::npos) {
      return text;
    }
  }
  return std::nullopt;
}

}  // namespace kestle::docx
