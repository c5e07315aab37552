#pragma once
// The interface language chosen at start, shared by both programs: the switches "english" and
// "russian" (English wins when both are given), else [LanguageManager] Language of
// "language.ini" (0 Russian, 1 English), else the system's language.
#include <string>

namespace km {

// The configuration folder plus "language.ini".
std::string LanguageConfigFile();
void SelectStartupLanguage();
// Stores the choice for the next start; other keys of the file stay.
void SaveLanguageChoice(int aLanguage);

}  // namespace km
