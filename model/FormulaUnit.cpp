/*
 * Compiles a formula text into a short list of stack instructions and evaluates that list for
 * given variable values. The parser is recursive descent, from Sum through Product and Unary to
 * Primary, and appends code while folding constants and absorbing single operands into the
 * operation that uses them. Evaluation gathers the variable values into an array, then Run
 * provides a stack of the size the parser measured and Execute walks the instructions. Names such
 * as X1 or Timestamp have to pass the two Rewrite functions first, because the parser knows them
 * only as members of the provider.
 */
#include "model/FormulaUnit.h"

#include "model/CalculationUnit.h"
#include "base/LanguageManagerUnit.h"
#include "base/StringUtils.h"

#include <array>
#include <charconv>
#include <cmath>

namespace km {

// Wraps the reason texts below with a position; SFormulaNoProvider and SFormulaNoView are raised
// during evaluation and stand alone.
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

// Call reads Arity values from a, in the order the arguments were written, so a must point at that
// many.
struct TFunction {
  std::string_view Name;
  int Arity;
  double (*Call)(const TFunctions& f, const double* a);
};

// An instruction refers to a function by its index here. FoldCall copies arguments into an array
// of four, so a function with more arguments needs that array enlarged as well.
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

// Dispatch codes of the instructions: the operation and, for arithmetic, where its operands are.
constexpr uint8_t kPushConstant = 0, kPushVariable = 1, kLastValidValue = 2, kLastValidTime = 3, kTime = 4, kNegate = 5,
                  kCall = 6, kBinary = 8;
// kBinary + operation * 9 + left place * 3 + right place, operations in the order + - * /.
constexpr uint8_t BinaryCode(int aOperation, int aLeft, int aRight) {
  // A constant times a variable is operation 2 with places 1 and 2: 8 + 18 + 3 + 2 = 31. The
  // highest code is 8 + 27 + 6 + 2 = 43, so the result fits a byte.
  return static_cast<uint8_t>(kBinary + aOperation * 9 + aLeft * 3 + aRight);
}

bool IsNameStart(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || c == '_'; }
// A digit may continue a name but not start one, so 2X reads as the number 2 followed by the name
// X.
bool IsNameChar(char c) { return IsNameStart(c) || IsAsciiDigit(c); }
bool IsBlank(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// An excerpt of the source fit for a message: whole characters, and not a page of them.
std::string Excerpt(std::string_view aText) {
  // The limit counts bytes, so the cut can fall inside a multi-byte character; SanitizeUTF8
  // therefore has to run after it.
  constexpr size_t kMax = 32;
  return SanitizeUTF8(aText.size() > kMax ? aText.substr(0, kMax) : aText);
}

}  // namespace

namespace detail {

// Writes straight into the TCompiledFormula it is given. A failure throws and leaves that object
// half filled, so the caller must drop it, as Compile does. The source and the objects are only
// referenced and have to outlive the parser.
class TFormulaParser {
 public:
  TFormulaParser(std::string_view aSource, const TFormulaObjects& aObjects, TCompiledFormula& aResult)
      : FSource(aSource), FObjects(aObjects), FResult(aResult) {}

  void Parse() {
    Next();
    Sum();
    // Sum stops at the first token it cannot use, so leftover text is detected here: 1 2 fails at
    // the 2.
    if (FToken != TToken::End) Unexpected();
    // This is an upper bound, since operands are counted as pushed before Binary absorbs them:
    // X1+X2 records 2 although its single instruction needs one slot.
    FResult.FStackSize = FMaxStack;
    // Equal sizes mean that no name was read twice, so read i is also name i. X2+X1 qualifies;
    // X1+X1 has two reads of one name and does not.
    FResult.FReadsAreNames = FResult.FReads.size() == FResult.FVariableNames.size();
    FResult.FVariableCount = FResult.FVariableNames.size();
    // A formula that came down to one arithmetic instruction, such as X1*2, is also stored in
    // unpacked form in FSingle.
    if (FResult.FCode.size() == 1 && FResult.FCode[0].Code >= kBinary) {
      const TCompiledFormula::TInstruction& single = FResult.FCode[0];
      TCompiledFormula::TSingleOperation& fast = FResult.FSingle;
      // Subtracting Add gives 0 to 3 in the order + - * /, the same numbering that BinaryCode
      // takes.
      fast.Operation =
          static_cast<int8_t>(static_cast<int>(single.Operation) - static_cast<int>(TCompiledFormula::TOperation::Add));
      fast.LeftVariable = single.Left.Place == TCompiledFormula::TPlace::Variable;
      fast.RightVariable = single.Right.Place == TCompiledFormula::TPlace::Variable;
      // These are name indexes, not read indexes, so they address values given in the order of
      // FVariableNames; for X1*X1 both are 0.
      fast.LeftIndex = single.Left.Index;
      fast.RightIndex = single.Right.Index;
      fast.LeftValue = single.Left.Value;
      fast.RightValue = single.Right.Value;
    }
  }

 private:
  enum class TToken {
    End,
    Number,
    Name,
    String,
    Dot,
    Comma,
    LParen,
    RParen,
    LBracket,
    RBracket,
    Plus,
    Minus,
    Star,
    Slash,
    Other
  };
  using TOperation = TCompiledFormula::TOperation;

  // Counts one level of nesting for as long as it lives.
  class TNesting {
   public:
    // Minus signs, parentheses and calls each hold one of these while they recurse, which bounds
    // the recursion of the parser. When the limit is exceeded the constructor throws, so the
    // destructor does not run and FDepth stays raised; the parser is not used again after that.
    explicit TNesting(TFormulaParser& aParser) : FParser(aParser) {
      if (++FParser.FDepth > kMaxFormulaDepth) FParser.Fail(LoadResString(SFormulaTooDeep));
    }
    ~TNesting() { --FParser.FDepth; }
    TNesting(const TNesting&) = delete;
    TNesting& operator=(const TNesting&) = delete;

   private:
    TFormulaParser& FParser;
  };

  // Reads one token ahead: afterwards FToken, FText and FTokenPos describe the token that is still
  // to be parsed, and FPos is where the following one is looked for.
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
    if (IsAsciiDigit(c)) {
      FToken = TToken::Number;
      while (end < FSource.size() && IsAsciiDigit(FSource[end])) ++end;
      // The point belongs to the number only when a digit follows it: 1.5 is one token, while 1.
      // is the number 1 and a Dot. Exponents are not read, so 1e5 is the number 1 followed by the
      // name e5.
      if (end + 1 < FSource.size() && FSource[end] == '.' && IsAsciiDigit(FSource[end + 1])) {
        end += 2;
        while (end < FSource.size() && IsAsciiDigit(FSource[end])) ++end;
      }
    } else if (IsNameStart(c)) {
      FToken = TToken::Name;
      while (end < FSource.size() && IsNameChar(FSource[end])) ++end;
    } else if (c == '"') {
      FToken = TToken::String;
      // There is no escape sequence: the next quote ends the string, and the token keeps both
      // quotes.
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
          // Has to be set before Unexpected, which quotes FText in its message.
          FText = FSource.substr(FPos, end - FPos);
          Unexpected();
        }
      }
    }
    FText = FSource.substr(FPos, end - FPos);
    FPos = end;
  }

  // The position is the start of the current token, counted in bytes from 1, within the source as
  // it was given to Compile.
  [[noreturn]] void Fail(const std::string& aReason) const {
    throw EFormulaError(LoadResStringFormat(SFormulaSyntaxError, {static_cast<int>(FTokenPos + 1), aReason}));
  }
  [[noreturn]] void Unexpected() const {
    if (FToken == TToken::End) Fail(LoadResString(SFormulaUnexpectedEnd));
    Fail(LoadResStringFormat(SFormulaUnexpectedText, {Excerpt(FText)}));
  }
  void Expect(TToken aToken) {
    if (FToken != aToken) Unexpected();
    Next();
  }
  std::string_view ExpectName() {
    if (FToken != TToken::Name) Unexpected();
    // The view points into the source, so it stays valid when Next replaces FText.
    std::string_view name = FText;
    Next();
    return name;
  }

  using TPlace = TCompiledFormula::TPlace;
  using TOperand = TCompiledFormula::TOperand;
  using TInstruction = TCompiledFormula::TInstruction;

  // Follows the stack depth the code would have at run time and keeps its peak, which becomes
  // FStackSize.
  void Grow(int aStackChange) {
    FStack += aStackChange;
    if (FStack > FMaxStack) FMaxStack = FStack;
  }

  void Emit(TOperation aOperation, uint8_t aCode, int aStackChange) {
    TInstruction instruction;
    instruction.Operation = aOperation;
    instruction.Code = aCode;
    FResult.FCode.push_back(instruction);
    Grow(aStackChange);
  }

  void Push(const TOperand& aOperand) {
    TInstruction instruction;
    instruction.Code = aOperand.Place == TPlace::Constant ? kPushConstant : kPushVariable;
    instruction.Left = aOperand;
    FResult.FCode.push_back(instruction);
    Grow(1);
  }

  // The code from aStart on is one push of a constant or a variable.
  bool Leaf(size_t aStart, size_t aEnd) const {
    // The length alone is not enough, because X1*X2 is one instruction too but leaves its result
    // on the stack.
    return aEnd - aStart == 1 && FResult.FCode[aStart].Operation == TOperation::Push;
  }
  bool ConstantLeaf(size_t aStart, size_t aEnd) const {
    return Leaf(aStart, aEnd) && FResult.FCode[aStart].Left.Place == TPlace::Constant;
  }

  // The operation on the operands whose code starts at aLeftStart and aRightStart: folded when
  // both are constants, else one instruction that takes leaf operands in place.
  void Binary(TOperation aOperation, size_t aLeftStart, size_t aRightStart) {
    auto& code = FResult.FCode;
    const int operation = static_cast<int>(aOperation) - static_cast<int>(TOperation::Add);
    // Both tests are made before anything is removed, since aRightStart no longer marks the
    // boundary once the left leaf is erased.
    const bool leftLeaf = Leaf(aLeftStart, aRightStart);
    const bool rightLeaf = Leaf(aRightStart, code.size());
    if (ConstantLeaf(aLeftStart, aRightStart) && ConstantLeaf(aRightStart, code.size())) {
      TOperand folded{TPlace::Constant, 0, 0,
                      TCompiledFormula::Apply(operation, code[aLeftStart].Left.Value, code[aRightStart].Left.Value)};
      code.resize(aLeftStart);
      // Takes back the two operands before Push counts the folded constant; for 2*3 the depth ends
      // at 1 and the peak stays at 2.
      FStack -= 2;
      Push(folded);
      return;
    }
    TInstruction instruction;
    instruction.Operation = aOperation;
    if (rightLeaf) {
      instruction.Right = code.back().Left;
      code.pop_back();
      --FStack;
    }
    if (leftLeaf) {
      instruction.Left = code[aLeftStart].Left;
      // The code of the right operand moves forward by one: X1-X2*X3 becomes X2*X3, then X1 minus
      // the stack top. Running the right side first changes nothing for the variable, whose value
      // is fetched before Execute starts.
      code.erase(code.begin() + static_cast<std::ptrdiff_t>(aLeftStart));
      --FStack;
    }
    instruction.Code =
        BinaryCode(operation, static_cast<int>(instruction.Left.Place), static_cast<int>(instruction.Right.Place));
    const bool leftOnStack = instruction.Left.Place == TPlace::Stack;
    const bool rightOnStack = instruction.Right.Place == TPlace::Stack;
    code.push_back(instruction);
    // Has to agree with what Execute does to top for the same operand places, or FStackSize could
    // come out too small for the stack.
    Grow(leftOnStack && rightOnStack ? -1 : (!leftOnStack && !rightOnStack ? 1 : 0));
  }

  // leftStart stays fixed through the loop, which makes the operations left associative: 10-4-3 is
  // (10-4)-3 = 3. Folding follows the same grouping, so 1+2+X1 becomes 3+X1 while X1+1+2 keeps two
  // additions.
  void Sum() {
    const size_t leftStart = FResult.FCode.size();
    Product();
    while (FToken == TToken::Plus || FToken == TToken::Minus) {
      const TOperation operation = FToken == TToken::Plus ? TOperation::Add : TOperation::Subtract;
      Next();
      const size_t rightStart = FResult.FCode.size();
      Product();
      Binary(operation, leftStart, rightStart);
    }
  }

  // Sum takes its operands from here, which gives * and / their precedence: in 2+3*4 the product
  // folds to 12 before the sum folds to 14.
  void Product() {
    const size_t leftStart = FResult.FCode.size();
    Unary();
    while (FToken == TToken::Star || FToken == TToken::Slash) {
      const TOperation operation = FToken == TToken::Star ? TOperation::Multiply : TOperation::Divide;
      Next();
      const size_t rightStart = FResult.FCode.size();
      Unary();
      Binary(operation, leftStart, rightStart);
    }
  }

  // A minus binds tighter than * and /, so -X1*2 negates X1 first. A constant is negated inside
  // its push, which lets Binary fold 2*-3 to -6.
  void Unary() {
    if (FToken != TToken::Minus) {
      Primary();
      return;
    }
    TNesting nesting(*this);
    Next();
    const size_t start = FResult.FCode.size();
    Unary();
    if (ConstantLeaf(start, FResult.FCode.size()))
      FResult.FCode.back().Left.Value = -FResult.FCode.back().Left.Value;
    else
      Emit(TOperation::Negate, kNegate, 0);
  }

  // An operand starts with a number, an opening parenthesis or a name; there is no unary plus, so
  // +1 is refused at the plus sign.
  void Primary() {
    switch (FToken) {
      case TToken::Number: Number(); return;
      case TToken::LParen: {
        TNesting nesting(*this);
        Next();
        Sum();
        Expect(TToken::RParen);
        return;
      }
      case TToken::Name: break;
      default: Unexpected();
    }
    const size_t namePos = FTokenPos;
    const std::string_view name = ExpectName();
    // Tested before the provider, so a provider called CCF could not be reached.
    if (SameText(name, "CCF")) {
      Expect(TToken::Dot);
      Call();
    } else if (!FObjects.Provider.empty() && SameText(name, FObjects.Provider)) {
      Expect(TToken::Dot);
      Property();
    } else {
      // ExpectName has already moved on, so the position is set back for the error to point at the
      // name.
      FTokenPos = namePos;
      Fail(LoadResStringFormat(SFormulaUnknownName, {Excerpt(name)}));
    }
  }

  void Number() {
    double value = 0;
    // from_chars ignores the locale, so the decimal sign is a point whatever the user's settings
    // are. A number too large for a double, such as one of 400 digits, is reported as an error.
    const auto [end, error] = std::from_chars(FText.data(), FText.data() + FText.size(), value);
    if (error != std::errc() || end != FText.data() + FText.size() || !std::isfinite(value))
      Fail(LoadResStringFormat(SFormulaInvalidNumber, {Excerpt(FText)}));
    Push({TPlace::Constant, 0, 0, value});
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
      Fail(LoadResStringFormat(SFormulaUnknownFunction, {Excerpt(name)}));
    }
    Expect(TToken::LParen);
    TNesting nesting(*this);
    const size_t start = FResult.FCode.size();
    int count = 0;
    // An empty list skips the loop, so SWVP() is reported as 0 arguments instead of 1.
    if (FToken != TToken::RParen) {
      for (;;) {
        Sum();
        ++count;
        if (FToken != TToken::Comma) break;
        Next();
      }
    }
    if (FToken != TToken::RParen) Unexpected();
    // Checked while the closing parenthesis is still the current token, so the error position
    // points at it.
    if (count != function->Arity)
      Fail(LoadResStringFormat(SFormulaArgumentCount, {function->Name, function->Arity, count}));
    Next();
    if (FoldCall(*function, start, count)) return;
    TInstruction instruction;
    instruction.Operation = TOperation::Call;
    instruction.Code = kCall;
    instruction.Function = static_cast<uint32_t>(function - kFunctions);
    FResult.FCode.push_back(instruction);
    // The arguments leave the stack and one result takes their place: four arguments lower the
    // depth by 3, one leaves it as it is.
    Grow(1 - count);
  }

  // A call whose arguments are all constants becomes its result, when it has one.
  bool FoldCall(const TFunction& aFunction, size_t aStart, int aCount) {
    auto& code = FResult.FCode;
    // Each argument emits at least one instruction, so equal counts mean exactly one instruction
    // per argument.
    if (code.size() - aStart != static_cast<size_t>(aCount)) return false;
    double arguments[4] = {};
    for (int i = 0; i < aCount; ++i) {
      const TInstruction& argument = code[aStart + static_cast<size_t>(i)];
      if (argument.Operation != TOperation::Push || argument.Left.Place != TPlace::Constant) return false;
      arguments[i] = argument.Left.Value;
    }
    double value;
    try {
      value = aFunction.Call(CommonCalculationFunctions(), arguments);
    } catch (const std::exception&) {
      return false;  // raised again when evaluated, as written
    }
    code.resize(aStart);
    // The pushes of the arguments are gone; Push below counts the single result.
    FStack -= aCount;
    Push({TPlace::Constant, 0, 0, value});
    return true;
  }

  void Property() {
    const size_t namePos = FTokenPos;
    const std::string_view name = ExpectName();
    if (SameText(name, "V")) {
      Expect(TToken::LBracket);
      if (FToken != TToken::String) Unexpected();
      // Removes the quotes that Next left around the name.
      const std::string_view variable = FText.substr(1, FText.size() - 2);
      Next();
      Expect(TToken::RBracket);
      const uint32_t name = InternVariable(variable);
      // Each occurrence gets its own entry, even for a known name: X1+X1 stores the reads 0 and 0,
      // and its operands carry the read indexes 0 and 1.
      FResult.FReads.push_back(name);
      Push({TPlace::Variable, name, static_cast<uint32_t>(FResult.FReads.size() - 1), 0});
      return;
    }
    // Without ViewProperties these names fall through to the unknown property error.
    if (FObjects.ViewProperties) {
      if (SameText(name, "LVV")) return Emit(TOperation::LastValidValue, kLastValidValue, 1);
      if (SameText(name, "LVT")) return Emit(TOperation::LastValidTime, kLastValidTime, 1);
      if (SameText(name, "T")) return Emit(TOperation::Time, kTime, 1);
    }
    FTokenPos = namePos;
    Fail(LoadResStringFormat(SFormulaUnknownProperty, {Excerpt(name)}));
  }

  // Returns the index of the name, adding it on first sight, so FVariableNames is in order of
  // first appearance. The comparison is exact: X1 and x1 are two variables.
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
  // Start of the current token, or of an earlier name while an error on that name is reported.
  size_t FTokenPos = 0;
  int FDepth = 0;
  // Depth after the code emitted so far; FMaxStack keeps its peak, which folding and absorbing do
  // not lower.
  int FStack = 0;
  int FMaxStack = 0;
};

}  // namespace detail

std::shared_ptr<const TCompiledFormula> TCompiledFormula::Compile(std::string_view aSource,
                                                                  const TFormulaObjects& aObjects) {
  std::shared_ptr<TCompiledFormula> result(new TCompiledFormula());
  // The parser works on this copy, so the caller's text may go away after compiling.
  result->FSource = aSource;
  detail::TFormulaParser(result->FSource, aObjects, *result).Parse();
  return result;
}

std::shared_ptr<const TCompiledFormula> TCompiledFormula::TryCompile(std::string_view aSource,
                                                                     const TFormulaObjects& aObjects) {
  // Only formula errors become nullptr; other exceptions, such as a failed allocation, pass
  // through.
  try {
    return Compile(aSource, aObjects);
  } catch (const EFormulaError&) {
    return nullptr;
  }
}

double TCompiledFormula::Evaluate() const { return RunWith(nullptr, nullptr); }
double TCompiledFormula::Evaluate(IFormulaVariableProvider& aProvider) const { return RunWith(&aProvider, nullptr); }
// The view serves as variable provider as well, so one object answers both kinds of read.
double TCompiledFormula::Evaluate(IFormulaViewProvider& aView) const { return RunWith(&aView, &aView); }

double TCompiledFormula::EvaluateValues(std::span<const double> aValues) const {
  // The values must follow the order of the variable names; surplus ones are ignored.
  if (aValues.size() < FVariableNames.size()) [[unlikely]]
    throw EFormulaError(LoadResString(SFormulaNoProvider));
  const double* values = aValues.data();
  // Each name read once, in the order of the names: the values are the reads.
  if (FReadsAreNames) return Run(values, nullptr);
  return RunByName(values);
}

// Kept out of Evaluate, so the one-operation case above pays for no stack frame of this size.
[[gnu::noinline]] double TCompiledFormula::RunByName(const double* aValues) const {
  std::array<double, 16> local;
  std::vector<double> heap;
  double* reads = local.data();
  if (FReads.size() > local.size()) {
    heap.resize(FReads.size());
    reads = heap.data();
  }
  // Spreads the values from names to reads: for X1*X1 with the value 5 the array becomes 5, 5.
  for (size_t i = 0; i < FReads.size(); ++i) reads[i] = aValues[FReads[i]];
  return Run(reads, nullptr);
}

double TCompiledFormula::RunWith(IFormulaVariableProvider* aProvider, IFormulaViewProvider* aView) const {
  // A formula without variables needs no provider, so the plain Evaluate works for it.
  if (FReads.empty()) return Run(nullptr, aView);
  if (aProvider == nullptr) throw EFormulaError(LoadResString(SFormulaNoProvider));
  std::array<double, 16> local;
  std::vector<double> heap;
  double* values = local.data();
  if (FReads.size() > local.size()) {
    heap.resize(FReads.size());
    values = heap.data();
  }
  // The provider is asked once per occurrence, in the order of the text, before any operation
  // runs; X1*X1 asks twice.
  for (size_t i = 0; i < FReads.size(); ++i) values[i] = aProvider->GetVariableValue(FVariableNames[FReads[i]]);
  return Run(values, aView);
}

// Inlined into both stack cases of Run.
[[gnu::always_inline]] inline double TCompiledFormula::Execute(double* aStack, const double* aValues,
                                                               IFormulaViewProvider* aView) const {
  double* const stack = aStack;
  // The missing view is noticed only when an instruction actually reads one of its properties.
  auto view = [aView]() -> IFormulaViewProvider& {
    if (aView == nullptr) throw EFormulaError(LoadResString(SFormulaNoView));
    return *aView;
  };
  // Index of the first free slot. There is no bounds check, so the caller's stack must hold at
  // least FStackSize values.
  size_t top = 0;
  for (const TInstruction& instruction : FCode) {
    const double left = instruction.Left.Value;
    const double right = instruction.Right.Value;
    const uint32_t leftIndex = instruction.Left.Read;
    const uint32_t rightIndex = instruction.Right.Read;
    switch (instruction.Code) {
      case kPushConstant: stack[top++] = left; break;
      case kPushVariable: stack[top++] = aValues[leftIndex]; break;
      case kLastValidValue: stack[top++] = view().LVV(); break;
      case kLastValidTime: stack[top++] = static_cast<double>(view().LVT()); break;
      case kTime: stack[top++] = static_cast<double>(view().T()); break;
      case kNegate: stack[top - 1] = -stack[top - 1]; break;
      case kCall: {
        const TFunction& function = kFunctions[instruction.Function];
        top -= static_cast<size_t>(function.Arity);
        // The arguments already lie next to each other in call order, so the function reads them
        // from the stack itself and the result overwrites the first one.
        stack[top] = function.Call(CommonCalculationFunctions(), stack + top);
        ++top;
        break;
      }
// Operands: S on the stack, C the constant in place, V a variable in place. S,S takes two and
// leaves one; one S is replaced; two in place push.
#define KM_FORMULA_BINARY(N, OP)                                                           \
  case BinaryCode(N, 0, 0):                                                                \
    --top;                                                                                 \
    stack[top - 1] = stack[top - 1] OP stack[top];                                         \
    break;                                                                                 \
  case BinaryCode(N, 0, 1): stack[top - 1] = stack[top - 1] OP right; break;               \
  case BinaryCode(N, 0, 2): stack[top - 1] = stack[top - 1] OP aValues[rightIndex]; break; \
  case BinaryCode(N, 1, 0): stack[top - 1] = left OP stack[top - 1]; break;                \
  case BinaryCode(N, 1, 1): stack[top++] = left OP right; break;                           \
  case BinaryCode(N, 1, 2): stack[top++] = left OP aValues[rightIndex]; break;             \
  case BinaryCode(N, 2, 0): stack[top - 1] = aValues[leftIndex] OP stack[top - 1]; break;  \
  case BinaryCode(N, 2, 1): stack[top++] = aValues[leftIndex] OP right; break;             \
  case BinaryCode(N, 2, 2): stack[top++] = aValues[leftIndex] OP aValues[rightIndex]; break;
        KM_FORMULA_BINARY(0, +)
        KM_FORMULA_BINARY(1, -)
        KM_FORMULA_BINARY(2, *)
        KM_FORMULA_BINARY(3, /)
#undef KM_FORMULA_BINARY
    }
  }
  // A complete formula leaves exactly one value, at the bottom of the stack.
  return stack[0];
}

double TCompiledFormula::Run(const double* aValues, IFormulaViewProvider* aView) const {
  // Realistic formulas fit the local array; deep ones borrow from the heap.
  if (FStackSize <= 32) {
    double stack[32];
    return Execute(stack, aValues, aView);
  }
  std::vector<double> heap(FStackSize);
  return Execute(heap.data(), aValues, aView);
}

std::string RewriteViewProperties(std::string_view aExpression) {
  std::string result = ReplaceTextIgnoreCase(aExpression, "LastValidValue", "Self.LVV");
  // Has to come before the Timestamp replacement, which would otherwise turn LastValidTimestamp
  // into LastValidSelf.T.
  result = ReplaceTextIgnoreCase(result, "LastValidTimestamp", "Self.LVT");
  return ReplaceTextIgnoreCase(result, "Timestamp", "Self.T");
}

std::string RewriteVariableReads(std::string_view aExpression, std::string_view aProvider) {
  std::string result;
  result.reserve(aExpression.size());
  size_t pos = 0;
  while (pos < aExpression.size()) {
    const char c = aExpression[pos];
    // An X counts only when a digit follows, so the x of Max( is copied unchanged.
    if ((c == 'X' || c == 'x') && pos + 1 < aExpression.size() && IsAsciiDigit(aExpression[pos + 1])) {
      size_t end = pos + 1;
      while (end < aExpression.size() && IsAsciiDigit(aExpression[end])) ++end;
      // All digits are taken at once, so with the provider Self, X10 becomes Self.V["X10"] and not
      // a read of X1 followed by 0. The letter keeps its case. The output is not scanned again,
      // but a second call would rewrite the name inside the quotes.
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
  // Each translation has to keep the placeholders of its Russian text in type and order, because
  // the calls pass the same argument list for both languages.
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
