#include "io/format_guard.h"

#include <gtest/gtest.h>

#include <string>

namespace loomkin::io::detail {
namespace {

std::string repeated(const std::string& item, int n) {
  std::string text;
  for (int i = 0; i < n; ++i) text += item;
  return text;
}

struct GuardCase {
  std::string format;
  bool one_record;
  FormatProblem problem;
};

TEST(FormatGuard, RefusesWhatLibf2cCannotParseSafely) {
  const GuardCase cases[] = {
      {"(1X,A,I5)", false, FormatProblem::none},
      {"(' ',20X,'INPUT FORMAT:       ',A,/,' ',20X)", false, FormatProblem::none},
      {"('a)b/c''d(',\"e(f\")", true, FormatProblem::none},  // literals hide ( ) and /
      {"(3HA)/,I2)", true, FormatProblem::none},             // so does a Hollerith text
      {"(3 HA)/)", true, FormatProblem::none},               // blanks inside the count
      {"(5HABC)", false, FormatProblem::unparsable},         // count runs past the end
      {"(1X,'open)", false, FormatProblem::unparsable},
      {"(I123456)", false, FormatProblem::too_complicated},
      {"(99999X)", false, FormatProblem::none},
      {"((((((((I1))))))))", false, FormatProblem::none},
      {"(((((((((I1)))))))))", false, FormatProblem::too_complicated},
      {"(" + repeated("A1,", 147) + "A1)", false, FormatProblem::none},
      {"(" + repeated("A1,", 148) + "A1)", false, FormatProblem::too_complicated},
      {"(" + std::string(kMaxFormatLength - 4, ' ') + "I1)", false, FormatProblem::none},
      {"(" + std::string(kMaxFormatLength - 3, ' ') + "I1)", false, FormatProblem::too_long},
      {"(I2,/,I2)", false, FormatProblem::none},
      {"(I2,/,I2)", true, FormatProblem::second_record},
      // the part repeated for further items (from the last outer group, or
      // the whole FORMAT) needs a data descriptor when the FORMAT has one
      {"(I4,(1X))", false, FormatProblem::repeats_no_data},
      {"(BN,I4,BZ()P)", false, FormatProblem::repeats_no_data},
      {"(I2,3(TL1,TR2))", false, FormatProblem::repeats_no_data},
      {"(I4,2(1X,BZ),1X)", false, FormatProblem::repeats_no_data},
      {"(I4,2(1X,I2))", false, FormatProblem::none},
      {"(1X,2(I2),'A')", false, FormatProblem::none},
      {"(2(1X),F8.3)", false, FormatProblem::none},
      {"(1X,'NO DATA',2('-'))", false, FormatProblem::none},
      {"(1X)I4", false, FormatProblem::none},  // text after the FORMAT is not read
      {"(I4,(1X))A", false, FormatProblem::repeats_no_data},
      // a width of 0 transfers no item in libf2c
      {"(I5,(F0))", false, FormatProblem::unparsable},
      {"(F0.0)", false, FormatProblem::unparsable},
      {"(2I0)", false, FormatProblem::unparsable},
      {"(A0,I1)", false, FormatProblem::unparsable},
      {"(A,I10,F10.0,E12.4E2,2X,T10,BZ,I1)", false, FormatProblem::none},
      // libf2c takes the character after a B for its N or Z
      {"(bn,I4,bZ,I4)", false, FormatProblem::none},
      {"(BBZ4(X))HH.HHHt((", false, FormatProblem::unparsable},
      {"(B Z4,(X))", false, FormatProblem::unparsable},
      {"(BX,I4)", false, FormatProblem::unparsable},
      {"(I4,B)", false, FormatProblem::unparsable},
      {"(I4)B", false, FormatProblem::none},  // after the FORMAT
      // a position counts from 1
      {"(I3,8(5h(I5/,1h(1h(T0)F02(A8))", false, FormatProblem::unparsable},
      {"(T0,I4)", false, FormatProblem::unparsable},
      {"(I4,TL0)", false, FormatProblem::unparsable},
      {"(I4,tr 0,I4)", false, FormatProblem::unparsable},
      {"(T1,I4,TL1,TR10,T100,I2)", false, FormatProblem::none},
      {"(I4)T0", false, FormatProblem::none},
      // a repeat count is not 0 (libf2c would transfer nothing)
      {"(I5,(0I5))", false, FormatProblem::unparsable},
      {"(I5,0(I5))", false, FormatProblem::unparsable},
      {"(1P0E12.4)", false, FormatProblem::unparsable},
      {"('A'0I5)", false, FormatProblem::unparsable},
      {"(E12.0E2,F10.0,0P,F5.0,0X,I5.0,T10,1X,0H,I2)", false, FormatProblem::none},
      {"(10I5,2(1X,10F8.0))", false, FormatProblem::none},
      // the control character 2 quotes a literal, as ' and " do
      {"(I5,(\2I5\2))", false, FormatProblem::repeats_no_data},
      {"(\2a)b/\2,I2)", true, FormatProblem::none},
      {"(I2,\2open)", false, FormatProblem::unparsable},
  };
  for (const GuardCase& c : cases) {
    SCOPED_TRACE(c.format);
    EXPECT_EQ(check_format(c.format, c.one_record), c.problem);
  }
}

// The blank-check format of a data record with twenty fields of every kind,
// the longest FORMAT the program builds (160 characters), is accepted.
TEST(FormatGuard, AcceptsTheLongestBlankCheckFormat) {
  std::string format = "(" + repeated("A6  ,1X,A1,2X,", 5) + repeated("A8  ,", 15);
  format.back() = ')';
  format.resize(160, ' ');
  EXPECT_EQ(check_format(format, false), FormatProblem::none);
}

}  // namespace
}  // namespace loomkin::io::detail
