// The fast XML reader against expat: every text it accepts gives the same events (local names,
// attribute values, character data joined), and every text outside its subset is left to expat.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "interchange/xml.hpp"
#include "interchange/xml_scan.hpp"

namespace tabrin::interchange::xml {
namespace {

// Checks the fast XML reader against the expat path (parse_text) by turning both event streams
// into the same list of strings. Recorder writes each start tag with its local name and
// attributes, each end tag, and each run of character data as one "T:" entry. The first test
// requires fast_scan_accepts before calling fast_scan_deliver, then compares the fast events with
// the expat events. The second test lists texts the fast reader must refuse. The third shows that
// setting the handler's failure during start halts delivery at once.
class Recorder : public Handler {
 public:
  std::vector<std::string> events;
  bool local_names_only() const override { return true; }
  void start(std::string_view name, Attributes a) override {
    std::string e = "<" + local(name);
    // The attribute list is a flat array of name and value pointers ending with a null name, so
    // the loop steps two at a time and stops at the first null name.
    for (const char** p = a.list; *p != nullptr; p += 2) e += " " + local(p[0]) + "=" + p[1];
    events.push_back(e + ">");
  }
  void end(std::string_view name) override { events.push_back("</" + local(name) + ">"); }
  void text(std::string_view chars) override {
    // Adjacent text callbacks are appended to the same entry, so two parsers that split character
    // data at different points still record equal events.
    if (!events.empty() && events.back().starts_with("T:")) {
      events.back().append(chars);
    } else {
      events.push_back("T:" + std::string(chars));
    }
  }

 private:
  // Keeps only what follows the last kSeparator; a name with no separator is kept whole.
  static std::string local(std::string_view name) {
    const std::size_t sep = name.rfind(kSeparator);
    return std::string(sep == std::string_view::npos ? name : name.substr(sep + 1));
  }
};

TEST(XmlScan, AcceptedTextsGiveExpatsEvents) {
  const char* const texts[] = {
      "<a/>",
      "\xEF\xBB\xBF<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\n<r/>",
      "<?xml version='1.0'?><worksheet xmlns=\"http://x/main\" xmlns:r=\"http://x/rel\" r:id=\"rId1\">"
      "<sheetData><row r=\"1\"><c r=\"A1\" t=\"s\"><v>0</v></c><c r=\"B1\"><f>SUM(A1:A3)&amp;&quot;x&quot;</f>"
      "<v>6</v></c></row></sheetData></worksheet>",
      "<sst><si><t xml:space=\"preserve\">  two\n\tlines &lt;x&gt; &apos;q&apos; </t></si><si><t>\xC3\xA9\xE2\x82\xAC\xF0\x9F\x98\x80"
      "</t></si></sst>",
      "<a   b = 'v&amp;w'  c=\"&lt;&gt;\" ><b/>text<c></c>tail</a  >\n \t",
      "<p:a xmlns:p=\"u\"><p:b p:x=\"1\" y=\"2\"/></p:a>",
      "<a>]]</a>",
  };
  for (const char* text : texts) {
    SCOPED_TRACE(text);
    // ASSERT rather than EXPECT: a refused text ends the test, since delivering text outside the
    // accepted subset is not what is being compared.
    ASSERT_TRUE(fast_scan_accepts(text));
    Recorder fast;
    fast_scan_deliver(text, fast);
    Recorder slow;
    ASSERT_TRUE(parse_text(text, "part", slow));
    EXPECT_EQ(fast.events, slow.events);
  }
}

TEST(XmlScan, EverythingElseIsLeftToExpat) {
  std::string deep;
  // Three hundred nested elements, joined into one text that the fast reader must refuse.
  for (int i = 0; i < 300; ++i) deep += "<a>";
  for (int i = 0; i < 300; ++i) deep += "</a>";
  const std::string texts[] = {
      "",
      "   ",
      "<a><!-- note --></a>",
      "<a><![CDATA[x]]></a>",
      "<a><?pi x?></a>",
      "<?pi x?><a/>",
      "<!DOCTYPE a><a/>",
      "<a>&#65;</a>",
      "<a>&nbsp;</a>",
      "<a>line\r\n</a>",
      "<a b=\"tab\there\"/>",
      "<a b=\"1\" b=\"2\"/>",
      "<p:a/>",
      "<a p:b=\"1\"/>",
      "<a xmlns:p=\"\"/>",
      "<a></b>",
      "<a>",
      "<a/><b/>",
      "<a/>trailing",
      "<a>x]]>y</a>",
      "<a>\xEF\xBF\xBE</a>",
      "<a>\xC3</a>",
      "<a>\xED\xA0\x80</a>",
      "<a>\x01</a>",
      "<\xC3\xA9/>",
      "<a:b:c/>",
      "<?xml version=\"1.1\"?><a/>",
      "<?xml encoding=\"UTF-8\"?><a/>",
      deep,
  };
  for (const std::string& text : texts) {
    SCOPED_TRACE(text);
    EXPECT_FALSE(fast_scan_accepts(text));
  }
}

TEST(XmlScan, HandlerFailureStopsDelivery) {
  class Stopper : public Recorder {
   public:
    void start(std::string_view name, Attributes a) override {
      Recorder::start(name, a);
      // Setting failure during the start of b must keep end events and the start of c from being
      // delivered, which the expected list below checks.
      if (name == "b") failure = "stop here";
    }
  };
  const std::string text = "<a><b/><c/></a>";
  ASSERT_TRUE(fast_scan_accepts(text));
  Stopper stopper;
  fast_scan_deliver(text, stopper);
  EXPECT_EQ(stopper.failure, "stop here");
  EXPECT_EQ(stopper.events, (std::vector<std::string>{"<a>", "<b>"}));
}

}  // namespace
}  // namespace tabrin::interchange::xml
