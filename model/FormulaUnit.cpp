#include "model/FormulaUnit.h"

#include "model/CalculationUnit.h"
#include "base/LanguageManagerUnit.h"
#include "base/StringUtils.h"

#include <array>
#include <charconv>
#include <cmath>

namespace km {

KM_RESOURCESTRING(SFormulaSyntaxError, "Ошибка в формуле (позиция %d): %s");
KM_RESOURCESTRING(SFormulaUnexpectedEnd, "неожиданный конец формулы");
KM_RESOURCESTRING(SFormulaUnexpectedText, "неожиданный текст «%s»");
KM_RESOURCESTRING(SFormulaInvalidNumber, "недопустимое число «%s»");
KM_RESOURCESTRING(SFormulaUnknownName, "неизвестное имя «%s»");
KM_RESOURCESTRING(SFormulaUnknownFunction, "неизвестная функция «%s»");
KM_RESOURCESTRING(SFormulaArgumentCount, "функция %s ожидает аргументов: %d, передано: %d");
KM_RESOURCESTRING(SFormulaUnknownProperty, "неизвестное свойство «%s»");
KM_RESOURCESTRING(SFormulaUnterminatedString, "незакрытая строка");
KM_RESOURCESTRING(SFormulaTooDeep, "слишком глубокая вложенность");
KM_RESOURCESTRING(SFormulaNoProvider, "Формула читает переменные, но их источник не передан");
KM_RESOURCESTRING(SFormulaNoView, "Формула читает свойства представления, но представление не передано");

namespace {

using TFunctions = TCommonCalculationFunctions;

struct TFunction {
  std::string_view Name;
  int Arity;
  double (*Call)(const TFunctions& f, const double* a);
};

const TFunction kFunctions[] = {
    {"SWVP", 1, [](const TFunctions& f, const double* a) { return f.SWVP(a[0]); }},
    {"SWVT", 1, [](const TFunctions& f, const double* a) { return f.SWVT(a[0]); }},
    {"RHumToDP", 2, [](const TFunctions& f, const double* a) { return f.RHumToDP(a[0], a[1]); }},
    {"RHumToPPM", 2, [](const TFunctions& f, const double* a) { return f.RHumToPPM(a[0], a[1]); }},
    {"RHumToGM3", 2, [](const TFunctions& f, const double* a) { return f.RHumToGM3(a[0], a[1]); }},
    {"RHumToGKG", 2, [](const TFunctions& f, const double* a) { return f.RHumToGKG(a[0], a[1]); }},
    {"DPToRHum", 2, [](const TFunctions& f, const double* a) { return f.DPToRHum(a[0], a[1]); }},
    {"DPToPPM", 2, [](const TFunctions& f, const double* a) { return f.DPToPPM(a[0], a[1]); }},
    {"DPToMGM3", 2, [](const TFunctions& f, const double* a) { return f.DPToMGM3(a[0], a[1]); }},
    {"TL1", 4, [](const TFunctions& f, const double* a) { return f.TL1(a[0], a[1], a[2], a[3]); }},
    {"TL2", 4, [](const TFunctions& f, const double* a) { return f.TL2(a[0], a[1], a[2], a[3]); }},
    {"Min", 2, [](const TFunctions& f, const double* a) { return f.Min(a[0], a[1]); }},
    {"Max", 2, [](const TFunctions& f, const double* a) { return f.Max(a[0], a[1]); }},
};

bool IsDigit(char c) { return c >= '0' && c <= '9'; }
bool IsNameStart(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; }
bool IsNameChar(char c) { return IsNameStart(c) || IsDigit(c); }
bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// An excerpt of the source fit for a message: whole characters, and not a page of them.
std::string Excerpt(std::string_view aText) {
  constexpr size_t kMax = 32;
  return SanitizeUTF8(aText.size() > kMax ? aText.substr(0, kMax) : aText);
}

}  // namespace

namespace detail {

class TFormulaParser {
 public:
  TFormulaParser(std::string_view aSource, const TFormulaObjects& aObjects, TCompiledFormula& aResult)
      : FSource(aSource), FObjects(aObjects), FResult(aResult) {}

  void Parse() {
    Next();
    Sum();
    if (FToken != TToken::End) Unexpected();
    FResult.FStackSize = FMaxStack;
  }

 private:
  enum class TToken { End, Number, Name, String, Dot, Comma, LParen, RParen, LBracket, RBracket, Plus, Minus, Star,
                      Slash, Other };
  using TOperation = TCompiledFormula::TOperation;

  // Counts one level of nesting for as long as it lives.
  class TNesting {
   public:
    explicit TNesting(TFormulaParser& aParser) : FParser(aParser) {
      if (++FParser.FDepth > kMaxFormulaDepth) FParser.Fail(LoadResString(SFormulaTooDeep));
    }
    ~TNesting() { --FParser.FDepth; }
    TNesting(const TNesting&) = delete;
    TNesting& operator=(const TNesting&) = delete;

   private:
    TFormulaParser& FParser;
  };

  void Next() {
    while (FPos < FSource.size() && IsBlank(FSource[FPos])) ++FPos;
    FTokenPos = FPos;
    if (FPos >= FSource.size()) {
      FToken = TToken::End;
      FText = {};
      return;
    }
    const char c = FSource[FPos];
    size_t end = FPos + 1;
    if (IsDigit(c)) {
      FToken = TToken::Number;
      while (end < FSource.size() && IsDigit(FSource[end])) ++end;
      if (end + 1 < FSource.size() && FSource[end] == '.' && IsDigit(FSource[end + 1])) {
        end += 2;
        while (end < FSource.size() && IsDigit(FSource[end])) ++end;
      }
    } else if (IsNameStart(c)) {
      FToken = TToken::Name;
      while (end < FSource.size() && IsNameChar(FSource[end])) ++end;
    } else if (c == '"') {
      FToken = TToken::String;
      end = FSource.find('"', FPos + 1);
      if (end == std::string_view::npos) Fail(LoadResString(SFormulaUnterminatedString));
      ++end;
    } else {
      switch (c) {
        case '.': FToken = TToken::Dot; break;
        case ',': FToken = TToken::Comma; break;
        case '(': FToken = TToken::LParen; break;
        case ')': FToken = TToken::RParen; break;
        case '[': FToken = TToken::LBracket; break;
        case ']': FToken = TToken::RBracket; break;
        case '+': FToken = TToken::Plus; break;
        case '-': FToken = TToken::Minus; break;
        case '*': FToken = TToken::Star; break;
        case '/': FToken = TToken::Slash; break;
        default: {
          // Report the whole (possibly multi-byte) character.
          while (end < FSource.size() && (static_cast<unsigned char>(FSource[end]) & 0xC0) == 0x80) ++end;
          FToken = TToken::Other;
          FText = FSource.substr(FPos, end - FPos);
          Unexpected();
        }
      }
    }
    FText = FSource.substr(FPos, end - FPos);
    FPos = end;
  }

  [[noreturn]] void Fail(const std::string& aReason) const {
    throw EFormulaError(Format(LoadResString(SFormulaSyntaxError).c_str(), static_cast<int>(FTokenPos + 1),
                               aReason.c_str()));
  }
  [[noreturn]] void Unexpected() const {
    if (FToken == TToken::End) Fail(LoadResString(SFormulaUnexpectedEnd));
    Fail(Format(LoadResString(SFormulaUnexpectedText).c_str(), Excerpt(FText).c_str()));
  }
  void Expect(TToken aToken) {
    if (FToken != aToken) Unexpected();
    Next();
  }
  std::string_view ExpectName() {
    if (FToken != TToken::Name) Unexpected();
    std::string_view name = FText;
    Next();
    return name;
  }

  void Emit(TOperation aOperation, int aStackChange, uint32_t aIndex = 0, double aValue = 0) {
    FResult.FCode.push_back({aOperation, aIndex, aValue});
    FStack += aStackChange;
    if (FStack > FMaxStack) FMaxStack = FStack;
  }

  void Sum() {
    Product();
    while (FToken == TToken::Plus || FToken == TToken::Minus) {
      const TOperation operation = FToken == TToken::Plus ? TOperation::Add : TOperation::Subtract;
      Next();
      Product();
      Emit(operation, -1);
    }
  }

  void Product() {
    Unary();
    while (FToken == TToken::Star || FToken == TToken::Slash) {
      const TOperation operation = FToken == TToken::Star ? TOperation::Multiply : TOperation::Divide;
      Next();
      Unary();
      Emit(operation, -1);
    }
  }

  void Unary() {
    if (FToken != TToken::Minus) {
      Primary();
      return;
    }
    TNesting nesting(*this);
    Next();
    Unary();
    Emit(TOperation::Negate, 0);
  }

  void Primary() {
    switch (FToken) {
      case TToken::Number:
        Number();
        return;
      case TToken::LParen: {
        TNesting nesting(*this);
        Next();
        Sum();
        Expect(TToken::RParen);
        return;
      }
      case TToken::Name:
        break;
      default:
        Unexpected();
    }
    const size_t namePos = FTokenPos;
    const std::string_view name = ExpectName();
    if (SameText(name, "CCF")) {
      Expect(TToken::Dot);
      Call();
    } else if (!FObjects.Provider.empty() && SameText(name, FObjects.Provider)) {
      Expect(TToken::Dot);
      Property();
    } else {
      FTokenPos = namePos;
      Fail(Format(LoadResString(SFormulaUnknownName).c_str(), Excerpt(name).c_str()));
    }
  }

  void Number() {
    double value = 0;
    const auto [end, error] = std::from_chars(FText.data(), FText.data() + FText.size(), value);
    if (error != std::errc() || end != FText.data() + FText.size() || !std::isfinite(value))
      Fail(Format(LoadResString(SFormulaInvalidNumber).c_str(), Excerpt(FText).c_str()));
    Emit(TOperation::Constant, 1, 0, value);
    Next();
  }

  void Call() {
    const size_t namePos = FTokenPos;
    const std::string_view name = ExpectName();
    const TFunction* function = nullptr;
    for (const TFunction& f : kFunctions)
      if (SameText(f.Name, name)) function = &f;
    if (function == nullptr) {
      FTokenPos = namePos;
      Fail(Format(LoadResString(SFormulaUnknownFunction).c_str(), Excerpt(name).c_str()));
    }
    Expect(TToken::LParen);
    TNesting nesting(*this);
    int count = 0;
    if (FToken != TToken::RParen) {
      for (;;) {
        Sum();
        ++count;
        if (FToken != TToken::Comma) break;
        Next();
      }
    }
    if (FToken != TToken::RParen) Unexpected();
    if (count != function->Arity)
      Fail(Format(LoadResString(SFormulaArgumentCount).c_str(), std::string(function->Name).c_str(), function->Arity,
                  count));
    Next();
    Emit(TOperation::Call, 1 - count, static_cast<uint32_t>(function - kFunctions));
  }

  void Property() {
    const size_t namePos = FTokenPos;
    const std::string_view name = ExpectName();
    if (SameText(name, "V")) {
      Expect(TToken::LBracket);
      if (FToken != TToken::String) Unexpected();
      const std::string_view variable = FText.substr(1, FText.size() - 2);
      Next();
      Expect(TToken::RBracket);
      Emit(TOperation::Variable, 1, InternVariable(variable));
      return;
    }
    if (FObjects.ViewProperties) {
      if (SameText(name, "LVV")) return Emit(TOperation::LastValidValue, 1);
      if (SameText(name, "LVT")) return Emit(TOperation::LastValidTime, 1);
      if (SameText(name, "T")) return Emit(TOperation::Time, 1);
    }
    FTokenPos = namePos;
    Fail(Format(LoadResString(SFormulaUnknownProperty).c_str(), Excerpt(name).c_str()));
  }

  uint32_t InternVariable(std::string_view aName) {
    auto& names = FResult.FVariableNames;
    for (size_t i = 0; i < names.size(); ++i)
      if (names[i] == aName) return static_cast<uint32_t>(i);
    names.emplace_back(aName);
    return static_cast<uint32_t>(names.size() - 1);
  }

  std::string_view FSource;
  const TFormulaObjects& FObjects;
  TCompiledFormula& FResult;
  size_t FPos = 0;
  TToken FToken = TToken::End;
  std::string_view FText;
  size_t FTokenPos = 0;
  int FDepth = 0;
  int FStack = 0;
  int FMaxStack = 0;
};

}  // namespace detail

std::shared_ptr<const TCompiledFormula> TCompiledFormula::Compile(std::string_view aSource,
                                                                  const TFormulaObjects& aObjects) {
  std::shared_ptr<TCompiledFormula> result(new TCompiledFormula());
  result->FSource = aSource;
  detail::TFormulaParser(result->FSource, aObjects, *result).Parse();
  return result;
}

std::shared_ptr<const TCompiledFormula> TCompiledFormula::TryCompile(std::string_view aSource,
                                                                     const TFormulaObjects& aObjects) {
  try {
    return Compile(aSource, aObjects);
  } catch (const EFormulaError&) {
    return nullptr;
  }
}

double TCompiledFormula::Evaluate() const { return Run(nullptr, nullptr); }
double TCompiledFormula::Evaluate(IFormulaVariableProvider& aProvider) const { return Run(&aProvider, nullptr); }
double TCompiledFormula::Evaluate(IFormulaViewProvider& aView) const { return Run(&aView, &aView); }

double TCompiledFormula::Run(IFormulaVariableProvider* aProvider, IFormulaViewProvider* aView) const {
  // Realistic formulas fit the local array; deep ones borrow from the heap.
  std::array<double, 32> local;
  std::vector<double> heap;
  double* stack = local.data();
  if (FStackSize > local.size()) {
    heap.resize(FStackSize);
    stack = heap.data();
  }
  auto view = [aView]() -> IFormulaViewProvider& {
    if (aView == nullptr) throw EFormulaError(LoadResString(SFormulaNoView));
    return *aView;
  };
  const TCommonCalculationFunctions& functions = CommonCalculationFunctions();
  size_t top = 0;
  for (const TInstruction& instruction : FCode) {
    switch (instruction.Operation) {
      case TOperation::Constant:
        stack[top++] = instruction.Value;
        break;
      case TOperation::Variable:
        if (aProvider == nullptr) throw EFormulaError(LoadResString(SFormulaNoProvider));
        stack[top++] = aProvider->GetVariableValue(FVariableNames[instruction.Index]);
        break;
      case TOperation::LastValidValue:
        stack[top++] = view().LVV();
        break;
      case TOperation::LastValidTime:
        stack[top++] = static_cast<double>(view().LVT());
        break;
      case TOperation::Time:
        stack[top++] = static_cast<double>(view().T());
        break;
      case TOperation::Negate:
        stack[top - 1] = -stack[top - 1];
        break;
      case TOperation::Add:
        --top;
        stack[top - 1] += stack[top];
        break;
      case TOperation::Subtract:
        --top;
        stack[top - 1] -= stack[top];
        break;
      case TOperation::Multiply:
        --top;
        stack[top - 1] *= stack[top];
        break;
      case TOperation::Divide:
        --top;
        stack[top - 1] /= stack[top];
        break;
      case TOperation::Call: {
        const TFunction& function = kFunctions[instruction.Index];
        top -= function.Arity;
        stack[top] = function.Call(functions, stack + top);
        ++top;
        break;
      }
    }
  }
  return stack[0];
}

std::string RewriteViewProperties(std::string_view aExpression) {
  std::string result = ReplaceTextIgnoreCase(aExpression, "LastValidValue", "Self.LVV");
  result = ReplaceTextIgnoreCase(result, "LastValidTimestamp", "Self.LVT");
  return ReplaceTextIgnoreCase(result, "Timestamp", "Self.T");
}

std::string RewriteVariableReads(std::string_view aExpression, std::string_view aProvider) {
  std::string result;
  result.reserve(aExpression.size());
  size_t pos = 0;
  while (pos < aExpression.size()) {
    const char c = aExpression[pos];
    if ((c == 'X' || c == 'x') && pos + 1 < aExpression.size() && IsDigit(aExpression[pos + 1])) {
      size_t end = pos + 1;
      while (end < aExpression.size() && IsDigit(aExpression[end])) ++end;
      result.append(aProvider).append(".V[\"").append(aExpression.substr(pos, end - pos)).append("\"]");
      pos = end;
    } else {
      result += c;
      ++pos;
    }
  }
  return result;
}

// The English twins of this module's texts.
void RegisterFormulaTexts() {
  AddEnglishResourceStrings({
      {&SFormulaSyntaxError, "Formula error (position %d): %s"},
      {&SFormulaUnexpectedEnd, "unexpected end of formula"},
      {&SFormulaUnexpectedText, "unexpected text \"%s\""},
      {&SFormulaInvalidNumber, "invalid number \"%s\""},
      {&SFormulaUnknownName, "unknown name \"%s\""},
      {&SFormulaUnknownFunction, "unknown function \"%s\""},
      {&SFormulaArgumentCount, "function %s takes %d arguments, %d given"},
      {&SFormulaUnknownProperty, "unknown property \"%s\""},
      {&SFormulaUnterminatedString, "unterminated string"},
      {&SFormulaTooDeep, "nesting too deep"},
      {&SFormulaNoProvider, "The formula reads variables, but no variables were given"},
      {&SFormulaNoView, "The formula reads view properties, but no view was given"},
  });
}

}  // namespace km
