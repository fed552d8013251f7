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
      // Another sheet's reference is kept in the program's syntax; this sheet's qualifier is dropped.
      {"of:=[Sheet2.C3]+[$Sheet2.A1:.B2]", FormulaSyntax::Ods, "=Sheet2!C3+Sheet2!A1:B2"},
      {"of:=[Main.C3]+[$Main.A1:$Main.B2]", FormulaSyntax::Ods, "=C3+A1:B2"},
      {"of:=['my sheet'.A1]", FormulaSyntax::Ods, "='my sheet'!A1"},
      {"of:=[$'It''s'.$B$2]*[$A1.A1]", FormulaSyntax::Ods, "='It''s'!$B$2*'A1'!A1"},  // a name like a cell is quoted
      {"of:=SUM([$Data.A1:$Other.B2];[$Data.A1:$Data.B2])", FormulaSyntax::Ods, "=SUM(Data!A1:Other!B2,Data!A1:B2)"},
      {"Sheet2!C3*2", FormulaSyntax::Xlsx, "=Sheet2!C3*2"},
      {"SUM('Other sheet'!A1:B2)", FormulaSyntax::Xlsx, "=SUM('Other sheet'!A1:B2)"},
      {"main!A1+'Main'!$B$2:C3", FormulaSyntax::Xlsx, "=A1+$B$2:C3"},
      {"\"Sheet2!A1\"&A1", FormulaSyntax::Xlsx, "=\"Sheet2!A1\"&A1"},
      {"[1]Data!A1+1", FormulaSyntax::Xlsx, "=[1]Data!A1+1"},  // another workbook's cell: kept as written
      // Function prefixes: dropped for the functions evaluated here, kept on every other name.
      {"_xlfn.IFS(A1>1,\"a\",TRUE,\"b\")", FormulaSyntax::Xlsx, "=IFS(A1>1,\"a\",TRUE,\"b\")"},
      {"_xlfn.IFNA(A1,0)+_xlfn.XOR(A1,1)", FormulaSyntax::Xlsx, "=IFNA(A1,0)+XOR(A1,1)"},
      {"_xlfn.XLOOKUP(A1,B1:B3,C1:C3)", FormulaSyntax::Xlsx, "=_xlfn.XLOOKUP(A1,B1:B3,C1:C3)"},
      {"_xlfn.STDEV.S(A1:A3)", FormulaSyntax::Xlsx, "=_xlfn.STDEV.S(A1:A3)"},
      {"_xlfn._xlws.SORT(A1:A3)", FormulaSyntax::Xlsx, "=_xlfn._xlws.SORT(A1:A3)"},
      {"of:=COM.MICROSOFT.TEXTJOIN(\",\";1;[.A1:.A2])", FormulaSyntax::Ods, "=TEXTJOIN(\",\",1,A1:A2)"},
      {"of:=COM.MICROSOFT.STDEV.S([.A1:.A3])", FormulaSyntax::Ods, "=COM.MICROSOFT.STDEV.S(A1:A3)"},
      {"of:=_xlfn.xlookup(2;[.A1:.A3];[.A1:.A3])", FormulaSyntax::Ods, "=_xlfn.xlookup(2,A1:A3,A1:A3)"},
      {"\"_xlfn.\"&A1", FormulaSyntax::Xlsx, "=\"_xlfn.\"&A1"},
      {"of:=[.A1", FormulaSyntax::Ods, "=A1"},  // an unclosed bracket runs to the end
  };
  for (const auto& c : cases) EXPECT_EQ(normalize_formula(c.in, c.syntax, "Main"), c.out) << c.in;
  // Without a sheet name every qualifier is another sheet's.
  EXPECT_EQ(normalize_formula("of:=[Sheet2.C3]"), "=Sheet2!C3");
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

// Another sheet whose area did not start at A1 moved too: references to it follow.
TEST(ShiftFormulaToOrigin, OtherSheetsMoveWithTheirOwnArea) {
  const auto origin_of = [](std::string_view sheet) -> std::optional<std::pair<std::uint32_t, std::uint32_t>> {
    if (sheet == "Data" || sheet == "My Data") return std::pair<std::uint32_t, std::uint32_t>{1, 1};
    if (sheet == "Flat") return std::pair<std::uint32_t, std::uint32_t>{0, 0};
    return std::nullopt;
  };
  struct Case {
    std::string in, out;
  };
  const Case cases[] = {
      {"=SUM(Data!B2:C9)+Data!$C$4", "=SUM(Data!A1:B8)+Data!$B$3"},
      {"=Data!A1+Data!A1:A9+Data!B1:C9", "=#REF!+#REF!+Data!A1:B8"},  // the cut part of that sheet
      {"='My Data'!B2*B2", "='My Data'!A1*B2"},                       // this sheet's own refs: not here
      {"=Flat!B2+Other!B2+\"Data!B2\"", "=Flat!B2+Other!B2+\"Data!B2\""},
      {"=Data!B2:Other!C3", "=Data!B2:Other!C3"},  // over two sheets: left as it is
  };
  for (const auto& c : cases) EXPECT_EQ(shift_other_sheets_to_origin(c.in, origin_of), c.out) << c.in;
}

TEST(ExportFormulas, XlsxAndOdsSpelling) {
  EXPECT_EQ(xlsx_formula("=IFS(A1>1,\"IFS(\",TRUE,CONCAT(\"a\",\"b\"))"),
            "=_xlfn.IFS(A1>1,\"IFS(\",TRUE,_xlfn.CONCAT(\"a\",\"b\"))");
  EXPECT_EQ(xlsx_formula("=SUM(A1:B2)+XOR(TRUE,FALSE)+IFNA(A1,0)"), "=SUM(A1:B2)+_xlfn.XOR(TRUE,FALSE)+_xlfn.IFNA(A1,0)");
  EXPECT_EQ(xlsx_formula("=CONCATENATE(A1,\"x\")"), "=CONCATENATE(A1,\"x\")");

  // "$" markers stay; references to other sheets name them.
  EXPECT_EQ(ods_formula("=SUM($A$1:B3)*C1"), "of:=SUM([.$A$1:.B3])*[.C1]");
  EXPECT_EQ(ods_formula("=$B$2*2+B$2+$b2"), "of:=[.$B$2]*2+[.B$2]+[.$B2]");
  EXPECT_EQ(ods_formula("=SUM(Data!B2:B4)+'My Data'!A1+'It''s'!A1 : B2"),
            "of:=SUM([$Data.B2:.B4])+[$'My Data'.A1]+[$'It''s'.A1:.B2]");
  EXPECT_EQ(ods_formula("=Data!A1:Other!$B$2"), "of:=[$Data.A1:$Other.$B$2]");
  // Names of functions not evaluated here take the ODS spelling; the program's own newer ones too.
  EXPECT_EQ(ods_formula("=_xlfn.XLOOKUP(A1,B1:B3,C1:C3)+_xlfn.STDEV.S(A1:A3)+COM.MICROSOFT.STDEV.P(A1:A3)"),
            "of:=COM.MICROSOFT.XLOOKUP([.A1];[.B1:.B3];[.C1:.C3])+COM.MICROSOFT.STDEV.S([.A1:.A3])+"
            "COM.MICROSOFT.STDEV.P([.A1:.A3])");
  EXPECT_EQ(xlsx_formula("=COM.MICROSOFT.STDEV.S(A1:A3)+_xlfn.XLOOKUP(1,A1:A2,B1:B2)+COM.MICROSOFT.SORT(A1:A3)"),
            "=_xlfn.STDEV.S(A1:A3)+_xlfn.XLOOKUP(1,A1:A2,B1:B2)+_xlfn._xlws.SORT(A1:A3)");
  EXPECT_EQ(xlsx_formula("=SUM('IFS (x'!A1)+Data!B2"), "=SUM('IFS (x'!A1)+Data!B2");
  EXPECT_EQ(ods_formula("=IF(A1>0,\"a,b\",SWITCH(B2,1,\"x\",\"y\"))"),
            "of:=IF([.A1]>0;\"a,b\";COM.MICROSOFT.SWITCH([.B2];1;\"x\";\"y\"))");
  EXPECT_EQ(ods_formula("=TEXTJOIN(\", \",TRUE,A1:A3)"), "of:=COM.MICROSOFT.TEXTJOIN(\", \";TRUE;[.A1:.A3])");
  EXPECT_EQ(ods_formula("=XOR(TRUE,FALSE)"), "of:=XOR(TRUE;FALSE)");
  EXPECT_EQ(ods_formula("=\"A1\"&B2"), "of:=\"A1\"&[.B2]");
  // What the writers spell comes back as it was.
  for (const std::string f : {"=SUM(A1:B3)*C1", "=IFS(A1>1,\"a;b\",TRUE,\"c\")", "=TEXTJOIN(\",\",TRUE,A1:A3)",
                              "=SUM(Data!B2:B4)*'My Data'!$A$1+$C$1", "=_xlfn.STDEV.S(A1:A3)"}) {
    EXPECT_EQ(normalize_formula(xlsx_formula(f).substr(1), FormulaSyntax::Xlsx, "Main"), f);
    if (!f.contains("_xlfn")) {
      EXPECT_EQ(normalize_formula(ods_formula(f), FormulaSyntax::Ods, "Main"), f);
    }
  }
  // Through both formats a kept name comes back in the spelling of the last one.
  EXPECT_EQ(normalize_formula(xlsx_formula(normalize_formula(ods_formula("=_xlfn.STDEV.S(A1:A3)"))).substr(1),
                              FormulaSyntax::Xlsx),
            "=_xlfn.STDEV.S(A1:A3)");
}

}  // namespace
}  // namespace tabrin::interchange
