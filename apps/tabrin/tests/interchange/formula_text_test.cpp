#include <gtest/gtest.h>

#include "interchange/formula_text.hpp"

namespace tabrin::interchange {
namespace {

TEST(NormalizeFormula, Table) {
  struct Case {
    std::string in;
    FormulaSyntax syntax;
    std::string out;
  };
  const Case cases[] = {
      {"SUM(A1:A3)", FormulaSyntax::Xlsx, "=SUM(A1:A3)"},
      {"of:=SUM([.A1:.A3])", FormulaSyntax::Ods, "=SUM(A1:A3)"},
      {"oooc:=[.B2]*2", FormulaSyntax::Ods, "=B2*2"},
      {"msoxl:=A1", FormulaSyntax::Ods, "=A1"},
      {"  of:=[.$A$1]  ", FormulaSyntax::Ods, "=$A$1"},
      {"of:=of:=1", FormulaSyntax::Ods, "=of:=1"},  // one prefix and one "=" at most
      // Arguments: ";" outside string literals only.
      {"of:=IF([.A1]>0;\"a;b\";\"c\")", FormulaSyntax::Ods, "=IF(A1>0,\"a;b\",\"c\")"},
      {"IF(A1>0,\"x;y\",1)", FormulaSyntax::Xlsx, "=IF(A1>0,\"x;y\",1)"},
      // Another sheet's reference is an error; this sheet's qualifier is dropped.
      {"of:=[Sheet2.C3]+[$Sheet2.A1:.B2]", FormulaSyntax::Ods, "=#REF!+#REF!"},
      {"of:=[Main.C3]+[$Main.A1:$Main.B2]", FormulaSyntax::Ods, "=C3+A1:B2"},
      {"of:=['my sheet'.A1]", FormulaSyntax::Ods, "=#REF!"},
      {"Sheet2!C3*2", FormulaSyntax::Xlsx, "=#REF!*2"},
      {"SUM('Other sheet'!A1:B2)", FormulaSyntax::Xlsx, "=SUM(#REF!)"},
      {"main!A1+'Main'!$B$2:C3", FormulaSyntax::Xlsx, "=A1+$B$2:C3"},
      {"\"Sheet2!A1\"&A1", FormulaSyntax::Xlsx, "=\"Sheet2!A1\"&A1"},
      // Function prefixes of newer functions.
      {"_xlfn.IFS(A1>1,\"a\",TRUE,\"b\")", FormulaSyntax::Xlsx, "=IFS(A1>1,\"a\",TRUE,\"b\")"},
      {"_xlfn._xlws.SORT(A1:A3)", FormulaSyntax::Xlsx, "=SORT(A1:A3)"},
      {"of:=COM.MICROSOFT.TEXTJOIN(\",\";1;[.A1:.A2])", FormulaSyntax::Ods, "=TEXTJOIN(\",\",1,A1:A2)"},
      {"\"_xlfn.\"&A1", FormulaSyntax::Xlsx, "=\"_xlfn.\"&A1"},
      {"of:=[.A1", FormulaSyntax::Ods, "=A1"},  // an unclosed bracket runs to the end
  };
  for (const auto& c : cases) EXPECT_EQ(normalize_formula(c.in, c.syntax, "Main"), c.out) << c.in;
  // Without a sheet name every qualifier is another sheet's.
  EXPECT_EQ(normalize_formula("of:=[Sheet2.C3]"), "=#REF!");
  EXPECT_EQ(normalize_formula("of:=[.A1]"), "=A1");
}

TEST(ShiftFormulaToOrigin, MovesReferencesAndDropsTheCutArea) {
  struct Case {
    std::string in;
    std::uint32_t col0, row0;
    std::string out;
  };
  const Case cases[] = {
      {"=C5*2", 2, 4, "=A1*2"},
      {"=$D$6+C5", 2, 4, "=$B$2+A1"},
      {"=A1+C5", 2, 4, "=#REF!+A1"},
      {"=SUM(A1:D8)", 2, 4, "=SUM(A1:B4)"},       // the range loses the cut part
      {"=SUM(A1:B3)", 2, 4, "=SUM(#REF!)"},       // wholly inside it
      {"=SUM($A$1:$D$8)", 2, 4, "=SUM($A$1:$B$4)"},
      {"=\"C5\"&C5", 2, 4, "=\"C5\"&A1"},
      {"=SUM(C5)", 0, 0, "=SUM(C5)"},
      {"=LEN(\"é\")+C5", 2, 4, "=LEN(\"é\")+A1"},
  };
  for (const auto& c : cases) EXPECT_EQ(shift_formula_to_origin(c.in, c.col0, c.row0), c.out) << c.in;
}

TEST(ExportFormulas, XlsxAndOdsSpelling) {
  EXPECT_EQ(xlsx_formula("=IFS(A1>1,\"IFS(\",TRUE,CONCAT(\"a\",\"b\"))"),
            "=_xlfn.IFS(A1>1,\"IFS(\",TRUE,_xlfn.CONCAT(\"a\",\"b\"))");
  EXPECT_EQ(xlsx_formula("=SUM(A1:B2)+XOR(TRUE,FALSE)+IFNA(A1,0)"), "=SUM(A1:B2)+_xlfn.XOR(TRUE,FALSE)+_xlfn.IFNA(A1,0)");
  EXPECT_EQ(xlsx_formula("=CONCATENATE(A1,\"x\")"), "=CONCATENATE(A1,\"x\")");

  EXPECT_EQ(ods_formula("=SUM($A$1:B3)*C1"), "of:=SUM([.A1:.B3])*[.C1]");
  EXPECT_EQ(ods_formula("=IF(A1>0,\"a,b\",SWITCH(B2,1,\"x\",\"y\"))"),
            "of:=IF([.A1]>0;\"a,b\";COM.MICROSOFT.SWITCH([.B2];1;\"x\";\"y\"))");
  EXPECT_EQ(ods_formula("=TEXTJOIN(\", \",TRUE,A1:A3)"), "of:=COM.MICROSOFT.TEXTJOIN(\", \";TRUE;[.A1:.A3])");
  EXPECT_EQ(ods_formula("=XOR(TRUE,FALSE)"), "of:=XOR(TRUE;FALSE)");
  EXPECT_EQ(ods_formula("=\"A1\"&B2"), "of:=\"A1\"&[.B2]");
  // What the writers spell comes back as it was.
  for (const std::string f : {"=SUM(A1:B3)*C1", "=IFS(A1>1,\"a;b\",TRUE,\"c\")", "=TEXTJOIN(\",\",TRUE,A1:A3)"}) {
    EXPECT_EQ(normalize_formula(ods_formula(f), FormulaSyntax::Ods), f);
    EXPECT_EQ(normalize_formula(xlsx_formula(f).substr(1), FormulaSyntax::Xlsx), f);
  }
}

}  // namespace
}  // namespace tabrin::interchange
