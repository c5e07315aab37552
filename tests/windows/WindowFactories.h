#pragma once
// Every window and dialog of the desktop program, each made by one factory in the current
// language: the English-coverage and accessible-name checks walk them all. A later window is
// one more row. What a window shows of the caller's data is given in Latin letters, so that
// every Cyrillic text in an English window is the system's own.
#include <QWidget>

#include <functional>
#include <memory>
#include <string>
#include <vector>

namespace km::test {

struct TWindowFactory {
  std::string Name;
  std::function<std::unique_ptr<QWidget>()> Make;
};

// Needs the Qt services, a configuration folder and a lock folder of the caller (the main
// window starts the system in them).
const std::vector<TWindowFactory>& WindowFactories();

}  // namespace km::test
