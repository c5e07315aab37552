#pragma once
// A monitoring window's file for tests: a panel over a tiled background picture with a text, a
// bar and an arrow element.
#include <string>

namespace km::test {

inline std::string MonitoringWindowFile(const std::string& aGUID, const std::string& aCaption, int aWidth, int aHeight,
                                        const std::string& aBackground) {
  return "[AttachableFrame]\nGUID=" + aGUID + "\nCaption=" + aCaption + "\nWidth=" + std::to_string(aWidth) +
         "\nHeight=" + std::to_string(aHeight) +
         "\n"
         "[MonitoringFrame]\nGridStep=10\nBackgroundImageVisible=1\nBackgroundImageWrapMode=3\n"
         "BackgroundImagePath=" +
         aBackground +
         "\n"
         "[MonitoringElement0]\nIdentifier={D9AE6476-09C4-429B-AC56-28E04FF1A1B8}\n"
         "GUID={E0000000-0000-4000-8000-000000000001}\nLeft=10\nTop=10\nText=Котельная\n"
         "[MonitoringElement1]\nIdentifier={BCB18E8A-197A-4361-8567-9305D164B056}\n"
         "GUID={E0000000-0000-4000-8000-000000000002}\nLeft=10\nTop=60\nMaxmimum=100\n"
         "[MonitoringElement2]\nIdentifier={429B4108-7417-4BD2-911E-B45FFEDF17CE}\n"
         "GUID={E0000000-0000-4000-8000-000000000003}\nLeft=220\nTop=60\nMaxmimum=100\n";
}

}  // namespace km::test
