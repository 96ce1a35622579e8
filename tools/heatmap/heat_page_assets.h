#pragma once
// The fixed parts of the heat map's page: its head and style, the visible
// body the script fills, and the script.
#include <string_view>

namespace quire {

std::string_view heat_page_head();    // up to the opening of the body and its first lines
std::string_view heat_page_body();    // the sections, up to where the data block goes
std::string_view heat_page_script();  // the script's text, without its element

}  // namespace quire
