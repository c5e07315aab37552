#pragma once
// What the parameter frame tests share: their pictures with the accessible-name check.
#include "DialogTestSupport.h"
#include "ShellTestSupport.h"

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace km::test {

// Checks that every control of the frame or dialog is named, then saves its picture.
inline void CheckNamesAndSavePicture(QWidget& aWidget, const std::string& aName) {
  // Headers and corner buttons are parts of their view, which is named; the polynomial button
  // shows a value and is named by its caption.
  std::vector<std::string> unnamed = UnnamedControls(aWidget);
  std::erase_if(unnamed, [](const std::string& aControl) {
    return aControl.starts_with("QHeaderView") || aControl.starts_with("QTableCornerButton") ||
           aControl.starts_with("QPushButton PolynomialCoefficientsButton \"Полиномиальное преобразование\"") ||
           aControl.starts_with("QPushButton PolynomialCoefficientsButton \"Polynomial transformation\"");
  });
  EXPECT_EQ(unnamed, std::vector<std::string>{}) << aName;
  SavePicture(aWidget, aName);
}

}  // namespace km::test
