/*
 * Extends the error and warning texts of a poll in place and joins the three kinds of text into
 * one line for display.
 */
#include "model/StatusTexts.h"

namespace km {

namespace {
void AppendText(TSharedText& aTarget, const std::string& aText) {
  aTarget.Modify([&](std::string& s) {
    if (s.empty())
      s = aText;
    else
      s += " + " + aText;
  });
}
}  // namespace

std::string TStatusTexts::ErrorAndWarningAndInfoString() const {
  std::string result;
  if (FErrorString.Empty() && FWarningString.Empty() && FInfoString.Empty()) return result;
  for (const std::string& text : {ErrorString(), WarningString(), InfoString()}) {
    if (text.empty()) continue;
    // The separator is added only after an earlier text, so an error and an info without a warning
    // give "error | info".
    if (!result.empty()) result += " | ";
    result += text;
  }
  return result;
}

void TStatusTexts::AppendError(const std::string& aText) { AppendText(FErrorString, aText); }
void TStatusTexts::AppendWarning(const std::string& aText) { AppendText(FWarningString, aText); }

}  // namespace km
