// LaTeX in field values to plain Unicode text: accents, the usual letter and symbol macros, text
// macros reduced to their argument, dashes, quotes and ties.
#include <unicode/normalizer2.h>
#include <unicode/unistr.h>

#include <map>

#include "base/utf8.hpp"
#include "sources/biblatex.hpp"

namespace kestle::biblatex {
namespace {

// The bytes of the UTF-8 sequence a lead byte starts; 1 for a byte that starts none.
std::size_t sequence_length(char lead) {
  const auto b = static_cast<unsigned char>(lead);
  if (b >= 0xf0) return 4;
  if (b >= 0xe0) return 3;
  if (b >= 0xc0) return 2;
  return 1;
}

// Accent commands and the combining mark each puts after its letter.
char32_t accent_mark(std::string_view name) {
  static const std::map<std::string_view, char32_t> marks = {
      {"'", 0x301}, {"`", 0x300}, {"^", 0x302}, {"\"", 0x308}, {"~", 0x303}, {"=", 0x304}, {".", 0x307}, {"u", 0x306},
      {"v", 0x30c}, {"H", 0x30b}, {"c", 0x327}, {"d", 0x323},  {"b", 0x331}, {"r", 0x30a}, {"k", 0x328}, {"t", 0x361}};
  auto it = marks.find(name);
  return it == marks.end() ? 0 : it->second;
}

// Macros that stand for a text of their own.
const std::map<std::string_view, std::string_view>& symbols() {
  static const std::map<std::string_view, std::string_view> table = {
      {"ss", "ß"},
      {"o", "ø"},
      {"O", "Ø"},
      {"ae", "æ"},
      {"AE", "Æ"},
      {"oe", "œ"},
      {"OE", "Œ"},
      {"aa", "å"},
      {"AA", "Å"},
      {"l", "ł"},
      {"L", "Ł"},
      {"i", "ı"},
      {"j", "ȷ"},
      {"dh", "ð"},
      {"DH", "Ð"},
      {"th", "þ"},
      {"TH", "Þ"},
      {"ng", "ŋ"},
      {"NG", "Ŋ"},
      {"dj", "đ"},
      {"DJ", "Đ"},
      {"textendash", "–"},
      {"textemdash", "—"},
      {"textquoteleft", "‘"},
      {"textquoteright", "’"},
      {"textquotedblleft", "“"},
      {"textquotedblright", "”"},
      {"S", "§"},
      {"P", "¶"},
      {"copyright", "©"},
      {"textcopyright", "©"},
      {"textregistered", "®"},
      {"texttrademark", "™"},
      {"dots", "…"},
      {"ldots", "…"},
      {"textellipsis", "…"},
      {"LaTeX", "LaTeX"},
      {"TeX", "TeX"},
      {"guillemotleft", "«"},
      {"guillemotright", "»"},
      {"textasciitilde", "~"},
      {"textunderscore", "_"},
      {"textbar", "|"},
      {"textless", "<"},
      {"textgreater", ">"},
      {"euro", "€"},
      {"texteuro", "€"},
      {"pounds", "£"},
      {"textsterling", "£"},
      {"textdegree", "°"},
      {"quad", " "},
      {"qquad", " "},
      {"space", " "},
      {"slash", "/"},
      {"textasciicircum", "^"},
  };
  return table;
}

// Macros whose argument is the text (emphasis and the like has no place in the source model).
bool is_text_macro(std::string_view name) {
  static const std::vector<std::string_view> names = {
      "emph",          "textit",        "textbf",        "textsc",     "textup",
      "textrm",        "textsf",        "texttt",        "textnormal", "textsl",
      "textmd",        "mkbibemph",     "mkbibitalic",   "mkbibbold",  "textsuperscript",
      "textsubscript", "mbox",          "hbox",          "url",        "nolinkurl",
      "NoCaseChange",  "MakeUppercase", "MakeLowercase", "uppercase",  "lowercase",
      "ensuremath",    "text"};
  for (std::string_view n : names) {
    if (n == name) return true;
  }
  return false;
}

bool is_letter(char c) { return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z'); }

class Decoder {
 public:
  Decoder(std::string_view raw, bool formattable) : s_(raw), formattable_(formattable) {}

  std::string run() {
    group(0, false);
    return out_;
  }

 private:
  std::string_view s_;
  bool formattable_;
  std::size_t i_ = 0;
  std::string out_;

  bool at_end() const { return i_ >= s_.size(); }

  // A literal character of the text; the formattable form escapes its four special characters.
  void literal(char c) {
    if (formattable_ && (c == '\\' || c == '{' || c == '}' || c == '$')) out_ += '\\';
    out_ += c;
  }

  void space() {
    if (!out_.empty() && out_.back() != ' ') out_ += ' ';
  }

  // Decodes until the closing brace of this level (consumed) or the end.
  void group(std::size_t depth, bool stop_at_close) {
    while (!at_end()) {
      const char c = s_[i_];
      if (c == '}') {
        ++i_;
        if (stop_at_close) return;
        continue;  // a stray closing brace
      }
      step(depth);
    }
  }

  void step(std::size_t depth) {
    const char c = s_[i_];
    switch (c) {
      case '\\':
        command(depth);
        return;
      case '{':
        brace(depth);
        return;
      case '$':
        math();
        return;
      case '~':
        ++i_;
        out_ += "\u00a0";
        return;
      case ' ':
      case '\t':
      case '\n':
      case '\r':
        ++i_;
        space();
        return;
      case '-':
        if (s_.substr(i_, 3) == "---") {
          out_ += "—";
          i_ += 3;
        } else if (s_.substr(i_, 2) == "--") {
          out_ += "–";
          i_ += 2;
        } else {
          out_ += '-';
          ++i_;
        }
        return;
      case '`':
        if (s_.substr(i_, 2) == "``") {
          out_ += "“";
          i_ += 2;
        } else {
          out_ += "‘";
          ++i_;
        }
        return;
      case '\'':
        if (s_.substr(i_, 2) == "''") {
          out_ += "”";
          i_ += 2;
        } else {
          out_ += '\'';
          ++i_;
        }
        return;
      default:
        out_ += c;
        ++i_;
        return;
    }
  }

  void brace(std::size_t depth) {
    ++i_;
    // "{\'e}" is a special character, not protected case; deeper braces only group.
    const bool keep = formattable_ && depth == 0 && !(i_ < s_.size() && s_[i_] == '\\');
    if (keep) out_ += '{';
    group(depth + 1, true);
    if (keep) out_ += '}';
  }

  void math() {
    const std::size_t end = s_.find('$', i_ + 1);
    const std::string_view body = s_.substr(i_, end == std::string_view::npos ? std::string_view::npos : end + 1 - i_);
    out_ += body;
    if (end == std::string_view::npos && formattable_) out_ += '$';
    i_ += body.size();
  }

  // The argument of an accent or text macro: a group, a command such as "\i", or one character.
  std::string argument() {
    while (!at_end() && (s_[i_] == ' ' || s_[i_] == '\t' || s_[i_] == '\n')) ++i_;
    if (at_end()) return {};
    if (s_[i_] == '{') {
      int depth = 0;
      const std::size_t start = i_;
      while (!at_end()) {
        if (s_[i_] == '\\') {
          i_ += 2;
          continue;
        }
        if (s_[i_] == '{') ++depth;
        if (s_[i_] == '}' && --depth == 0) break;
        ++i_;
      }
      const std::size_t stop = std::min(i_, s_.size());
      ++i_;
      std::string text = Decoder(s_.substr(start + 1, stop - start - 1), formattable_).inner_text();
      if (text == "ı") return "i";  // "{\i}" under an accent
      if (text == "ȷ") return "j";
      return text;
    }
    if (s_[i_] == '\\') {
      std::size_t j = i_ + 1;
      while (j < s_.size() && is_letter(s_[j])) ++j;
      const std::string_view name = s_.substr(i_ + 1, j - i_ - 1);
      if (name == "i" || name == "j") {
        i_ = j;
        return std::string(name);  // a dotless letter under an accent is the plain letter
      }
    }
    // One character (a whole UTF-8 sequence).
    const std::size_t len = sequence_length(s_[i_]);
    std::string one(s_.substr(i_, len));
    i_ += len;
    return one;
  }

  std::string inner_text() {
    // Decoded with braces dropped: it sits inside a group already.
    while (!at_end()) {
      if (s_[i_] == '{') {
        ++i_;
        continue;
      }
      if (s_[i_] == '}') {
        ++i_;
        continue;
      }
      step(1);
    }
    return out_;
  }

  void command(std::size_t depth) {
    ++i_;
    if (at_end()) {
      literal('\\');
      return;
    }
    std::string_view name;
    if (is_letter(s_[i_])) {
      const std::size_t start = i_;
      while (!at_end() && is_letter(s_[i_])) ++i_;
      name = s_.substr(start, i_ - start);
    } else {
      name = s_.substr(i_, 1);
      ++i_;
    }
    const bool control_word = is_letter(name.front());

    if (char32_t mark = accent_mark(name)) {
      std::string base = argument();
      if (base.empty()) return;
      // The mark goes after the first character; the rest (a tie's second letter) follows.
      const std::size_t len = sequence_length(base[0]);
      out_ += base.substr(0, len);
      util::append_utf8(out_, mark);
      out_ += base.substr(std::min(len, base.size()));
      return;
    }
    if (!control_word) {
      switch (name.front()) {
        case '&':
        case '%':
        case '#':
        case '_':
        case ',':
        case ';':
        case '!':
          out_ += name.front() == ',' || name.front() == ';' ? ' ' : name.front();
          if (name.front() == '!') out_.pop_back();
          return;
        case '$':
        case '{':
        case '}':
        case '\\':
          if (name.front() == '\\') {
            space();
          } else {
            literal(name.front());
          }
          return;
        case ' ':
          space();
          return;
        case '-':
        case '/':
        case '@':
          return;
        default:
          out_ += name;
          return;
      }
    }
    // A control word eats the blanks after it.
    while (!at_end() && (s_[i_] == ' ' || s_[i_] == '\t' || s_[i_] == '\n')) ++i_;
    if (auto it = symbols().find(name); it != symbols().end()) {
      if (name == "textbackslash") {
        literal('\\');
      } else {
        out_ += it->second;
      }
      // "\ss{}": the empty group only ends the word.
      if (s_.substr(i_, 2) == "{}") i_ += 2;
      return;
    }
    if (name == "textbackslash") {
      literal('\\');
      if (s_.substr(i_, 2) == "{}") i_ += 2;
      return;
    }
    if (name == "enquote" || name == "mkbibquote") {
      out_ += "“" + argument() + "”";
      return;
    }
    if (is_text_macro(name)) {
      if (!at_end() && s_[i_] == '{') out_ += argument();
      return;
    }
    // An unknown macro: its name is dropped and what follows it is read as text.
    (void)depth;
  }
};

std::string nfc(const std::string& text) {
  UErrorCode status = U_ZERO_ERROR;
  const icu::Normalizer2* norm = icu::Normalizer2::getNFCInstance(status);
  if (U_FAILURE(status)) return text;
  icu::UnicodeString u = icu::UnicodeString::fromUTF8(text);
  icu::UnicodeString n = norm->normalize(u, status);
  if (U_FAILURE(status)) return text;
  std::string out;
  n.toUTF8String(out);
  return out;
}

}  // namespace

std::string decode_latex(std::string_view raw, bool formattable) {
  std::string text = Decoder(raw, formattable).run();
  while (!text.empty() && text.back() == ' ') text.pop_back();
  std::size_t lead = 0;
  while (lead < text.size() && text[lead] == ' ') ++lead;
  return nfc(text.substr(lead));
}

}  // namespace kestle::biblatex
