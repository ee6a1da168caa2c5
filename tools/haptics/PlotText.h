#pragma once
// The words of a picture: made safe to show, and fitted to the room.
#include <functional>
#include <string>
#include <string_view>

// `s` with every byte that is not part of a UTF-8 sequence (or is a control
// character, which XML refuses) replaced, so cairo and an SVG reader take it.
std::string shownText(std::string_view s);
// `s` with the characters XML gives a meaning in text escaped.
std::string xmlEscaped(const std::string& s);
// `s` cut at a character boundary, with an ellipsis, to fit `width` as `widthOf` measures.
std::string fitted(std::string s, double width, const std::function<double(const std::string&)>& widthOf);
