#pragma once
// The string table: application title, document type string, status-bar
// texts and each command's "prompt\ncaption" (the prompt shows in the status
// bar, the caption under the toolbar button and as its tooltip). UTF-8.
#include <string>

namespace res {

// The text of string `id`, "" when there is none.
const char* ResString(int id);
// Part before the first line break (the status-bar prompt).
std::string CommandPrompt(int commandId);
// Part after the first line break (toolbar caption), "" when there is none.
std::string CommandCaption(int commandId);

}  // namespace res
