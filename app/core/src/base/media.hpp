#pragma once
// Bytes as the page and the exports see them: an image's type judged from its first bytes, and
// Base64 for images carried in requests, replies and generated documents.
#include <string>
#include <string_view>

namespace kestle::util {

// "image/png", "image/jpeg", "image/gif", "image/webp" (RIFF with WEBP at offset 8) or
// "image/svg+xml" (bytes beginning "<svg"; one that begins with an XML declaration is not
// recognised); anything else "application/octet-stream". Never fails.
std::string image_mime_type(std::string_view bytes);

// Standard Base64, padded, without line breaks.
std::string base64_encode(std::string_view bytes);
// Lenient: white space and "=" are skipped wherever they stand and leftover bits dropped;
// any other character outside the alphabet fails with "not base64" (ErrorKind::InvalidData).
std::string base64_decode(std::string_view text);

}  // namespace kestle::util
