// What a capture's result means, in plain words for people who never saw the status list.
#include "grab.h"
#include "output/copy_display.h"

namespace {

struct StatusWords {
  StatusCode code;
  const char* words;
};
// The codes a capture returns.
constexpr StatusWords status_words[] = {
    {0, "picture received"},
    {-1, "the line would not take the request: is the cable in?"},
    {-2, "stopped"},
    {-3, "garbled reply: is anything else on the line?"},
    {-5, "garbled reply: is anything else on the line?"},
    {-6, "the calculator refused, or the picture arrived damaged"},
    {14, "no reply: is the calculator on and the cable in?"},
};

}  // namespace

const char* grab_status_words(StatusCode code, int reply_bytes) {
  // The receive error of a line that went quiet or garbled part-way: the calculator did answer.
  if (code == 14 && reply_bytes > 0) return "the reply broke off: is the cable firmly in?";
  for (const StatusWords& s : status_words)
    if (s.code == code) return s.words;
  return "link failure";
}

std::string grab_status_text(StatusCode code) {
  std::string text = status_text_of(code);
  while (!text.empty() && text.back() == ' ') text.pop_back();
  return text;
}
