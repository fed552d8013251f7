/*
 * Tests the search catalog. It covers text normalisation, tokens and trigrams, upsert statuses and
 * revision counting, ranked and paged queries, removal, the result limit, and one catalog shared
 * by a writer and a reader on two threads. Each entry is stored under a key and carries a
 * SearchResult whose action address must name that same key, which entry() ensures. Indexed text
 * may join several fields with NUL bytes, and normalisation turns these into spaces. Stats count
 * entries, characters and postings, so catalogs built in different orders can be compared.
 */
#include "vorn_ui/search.hpp"

#include <gtest/gtest.h>

#include <thread>

namespace {

using namespace vorn_ui::search;
using vorn_actions::ActionAddress;

// Wraps the key in an action address with the action "open", so upsert sees an action key that
// matches the entry key.
SearchResult entry(const std::string& key, std::string group, std::string title) {
  return SearchResult(SearchResult::action_key(ActionAddress{key, "open"}), std::move(group), std::move(title));
}

std::vector<std::string> titles(const std::vector<SearchResult>& results) {
  std::vector<std::string> out;
  for (const auto& r : results) out.push_back(r.title);
  return out;
}

// A catalog with two sheets and a few cells, entered as an application would.
SearchCatalog sample() {
  SearchCatalog c("Tabrin");
  EXPECT_EQ(c.upsert("tabrin.sheet:s1", "Budget", entry("tabrin.sheet:s1", "Sheets", "Budget")), 255);
  EXPECT_EQ(c.upsert("tabrin.sheet:s2", "Sales", entry("tabrin.sheet:s2", "Sheets", "Sales")), 255);
  // The explicit length keeps the embedded NUL separators in the string; without it, the text
  // would stop after B3.
  std::string text("B3\0Budget!B3\0=A1*2\084", 22);
  EXPECT_EQ(c.upsert("tabrin.cell:s1:1:2", text,
                     entry("tabrin.cell:s1:1:2", "Sheet cells", "Budget!B3").with_detail("84 \xC2\xB7 =A1*2")),
            255);
  std::string rent("A2\0Budget!A2\0Rent increase\0Rent increase", 41);
  EXPECT_EQ(c.upsert("tabrin.cell:s1:0:1", rent, entry("tabrin.cell:s1:0:1", "Sheet cells", "Budget!A2")), 255);
  return c;
}

TEST(SearchText, NormaliseTokensAndGrams) {
  using namespace provider;
  // Runs of spaces, tabs and line feeds collapse to one space, the ends are trimmed and letters
  // are lowered.
  EXPECT_EQ(normalize_search_text("  Rent\tINCREASE \n"), "rent increase");
  // An embedded NUL becomes a space, the same as whitespace.
  EXPECT_EQ(normalize_search_text(std::string("B3\0Budget!B3", 12)), "b3 budget!b3");
  EXPECT_EQ(normalize_search_text("\xC3\x89T\xC3\x89 Stra\xC3\x9F" "e"), "\xC3\xA9t\xC3\xA9 strasse");
  // Tokens split at spaces and punctuation, and a repeated word is kept once, so the second
  // "budget" is dropped.
  EXPECT_EQ(index_tokens("budget!b3 =a1*2 budget"), (std::vector<std::string>{"budget", "b3", "a1", "2"}));
  // Trigrams come only from words of at least three characters: "sum" gives one and "b3" gives
  // none, and no gram crosses the space.
  EXPECT_EQ(index_grams("sum b3"), (std::vector<std::string>{"sum"}));
  // A four-letter word gives two overlapping trigrams.
  EXPECT_EQ(index_grams("rent"), (std::vector<std::string>{"ren", "ent"}));
  // Grams are cut on code points, not bytes: a four-code-point word with multi-byte letters still
  // gives two grams.
  EXPECT_EQ(index_grams("\xC3\xA9t\xC3\xA9s"), (std::vector<std::string>{"\xC3\xA9t\xC3\xA9", "t\xC3\xA9s"}));
}

// Plain ASCII takes a shorter road than other text; both must normalise alike.
TEST(SearchText, AsciiAndUnicodeNormaliseAlike) {
  using namespace provider;
  // The cases cover NULs and control bytes (which turn into spaces and then collapse), mixed case
  // with formula punctuation, an all-space text that normalises to empty, and ASCII punctuation
  // that passes through unchanged.
  const std::vector<std::pair<std::string, std::string>> cases{
      {std::string("\0\0Ab\x7f" "C\x01\x1f" "d  ", 11), "ab c d"},
      {"MiXeD 123 =SUM(A1:B2)", "mixed 123 =sum(a1:b2)"},
      {"   ", ""},
      {"~!@#$%^&*()_+{}|:\"<>?`-=[]\\;',./", "~!@#$%^&*()_+{}|:\"<>?`-=[]\\;',./"},
  };
  for (const auto& [text, expected] : cases) {
    EXPECT_EQ(normalize_search_text(text), expected) << text;
    // The same text with one non-ASCII letter in front goes the Unicode way.
    EXPECT_EQ(normalize_search_text("\xC3\x89 " + text), expected.empty() ? "\xC3\xA9" : "\xC3\xA9 " + expected) << text;
  }
}

// An entry changed in place keeps only the postings its new text needs: the figures and the
// results equal those of a catalog that was given the final texts at once.
TEST(SearchCatalog, ChangedEntriesMatchAFreshCatalog) {
  // changed receives every key twice and fresh only the final texts, so equal postings and
  // characters show that the first texts' postings were removed rather than left behind.
  SearchCatalog changed("Tabrin"), fresh("Tabrin");
  const std::vector<std::pair<std::string, std::string>> first{
      {"k1", "Budget rent 1200"}, {"k2", "Budget groceries 420"}, {"k3", "Sales north 12000"}};
  const std::vector<std::pair<std::string, std::string>> last{
      {"k1", "Budget rent 1300"}, {"k2", "Plan groceries 420 extra"}, {"k3", "Sales"}};
  for (const auto& [key, text] : first) changed.upsert(key, text, entry(key, "g", key));
  for (const auto& [key, text] : last) changed.upsert(key, text, entry(key, "g", key));
  for (const auto& [key, text] : last) fresh.upsert(key, text, entry(key, "g", key));
  EXPECT_EQ(changed.stats()->postings, fresh.stats()->postings);
  EXPECT_EQ(changed.stats()->characters, fresh.stats()->characters);
  // The queries mix whole tokens, old and new numbers, and partial words found only through
  // trigrams.
  for (const char* q : {"budget", "1200", "1300", "120", "plan", "extra", "north", "sales", "groc", "ren"})
    EXPECT_EQ(titles(changed.search(q)), titles(fresh.search(q))) << q;
  // "north" appeared only in k3's first text, so after the change it finds nothing.
  EXPECT_TRUE(changed.search("north").empty());
  // Only k1's new text, 1300, contains 130.
  EXPECT_EQ(titles(changed.search("130")), (std::vector<std::string>{"k1"}));
}

TEST(SearchCatalog, UpsertStatuses) {
  SearchCatalog c("Tabrin");
  EXPECT_EQ(c.name(), "Tabrin");
  // Three refusals: an empty key, a result with no action key, and a result whose action names
  // another key. None of them counts, so entries and revision stay at zero.
  EXPECT_EQ(c.upsert("", "x", entry("k", "g", "t")), SearchCatalog::kEmptyKey);
  EXPECT_EQ(c.upsert("k", "x", SearchResult("plain key", "g", "t")), SearchCatalog::kNoAction);
  EXPECT_EQ(c.upsert("k", "x", entry("other", "g", "t")), SearchCatalog::kKeyMismatch);
  EXPECT_EQ(c.stats()->entries, 0u);
  EXPECT_EQ(c.stats()->revision, 0u);
  EXPECT_EQ(c.upsert("k", "Budget", entry("k", "g", "Budget")), SearchCatalog::kStored);
  auto after_first = *c.stats();
  EXPECT_EQ(after_first.revision, 1u);
  EXPECT_EQ(after_first.entries, 1u);
  EXPECT_EQ(after_first.characters, 6u);
  // "Budget" has 6 characters, one token "budget" and the trigrams bud, udg, dge, get.
  EXPECT_EQ(after_first.postings, 1u + 4u);  // one token, four trigrams
  // The same entry again changes nothing, not even the revision.
  EXPECT_EQ(c.upsert("k", "budget", entry("k", "g", "Budget")), SearchCatalog::kStored);
  // The new text differs only in case, and normalisation makes it equal to the stored text, so
  // even the revision stays at 1.
  EXPECT_EQ(*c.stats(), after_first);
  EXPECT_TRUE(c.cursor_is_current(1));
  // A new title is a change.
  EXPECT_EQ(c.upsert("k", "Budget", entry("k", "g", "Budget 2026")), SearchCatalog::kStored);
  EXPECT_EQ(c.stats()->revision, 2u);
  // A cursor is current only while its revision matches the catalog's; the title change moved the
  // revision to 2, so cursor 1 is stale.
  EXPECT_FALSE(c.cursor_is_current(1));
  EXPECT_EQ(c.stats()->entries, 1u);
}

TEST(SearchCatalog, QueriesRankAndPage) {
  SearchCatalog c = sample();
  // The sheet titled Budget ranks before the two cells that mention it, and among the cells B3
  // comes before A2.
  EXPECT_EQ(titles(c.search("budget")), (std::vector<std::string>{"Budget", "Budget!B3", "Budget!A2"}));
  EXPECT_EQ(titles(c.search("sal")), (std::vector<std::string>{"Sales"}));
  EXPECT_EQ(titles(c.search("crease")), (std::vector<std::string>{"Budget!A2"}));  // inside a word
  EXPECT_EQ(titles(c.search("=a1")), (std::vector<std::string>{"Budget!B3"}));
  // Every query word must match, and only B3's text holds both 84 and budget.
  EXPECT_EQ(titles(c.search("84 budget")), (std::vector<std::string>{"Budget!B3"}));
  EXPECT_TRUE(c.search("zzz").empty());
  EXPECT_TRUE(c.search("   ").empty());
  auto hit = c.search("b3");
  ASSERT_EQ(hit.size(), 1u);
  EXPECT_EQ(hit[0].detail, "84 \xC2\xB7 =A1*2");
  EXPECT_EQ(hit[0].action_address(), (ActionAddress{"tabrin.cell:s1:1:2", "open"}));

  // With pages of two, the first page of three results gives next_offset 2; the second page holds
  // one result and no next offset, which marks the end.
  auto page = c.query_page("budget", 0, 2);
  EXPECT_EQ(page.results.size(), 2u);
  EXPECT_EQ(page.next_offset, 2u);
  EXPECT_TRUE(c.cursor_is_current(page.revision));
  auto rest = c.query_page("budget", 2, 2);
  EXPECT_EQ(titles(rest.results), (std::vector<std::string>{"Budget!A2"}));
  EXPECT_FALSE(rest.next_offset.has_value());
}

TEST(SearchCatalog, RemoveAndLimit) {
  SearchCatalog c = sample();
  EXPECT_TRUE(c.remove("tabrin.cell:s1:0:1"));
  EXPECT_FALSE(c.remove("tabrin.cell:s1:0:1"));
  EXPECT_TRUE(c.search("rent").empty());
  EXPECT_EQ(c.stats()->entries, 3u);
  // All 300 added entries match "sales". Plain search stops at 256 results, search_limited stops
  // at the count it is given, and the Sales sheet still ranks first.
  for (int i = 0; i < 300; ++i) {
    std::string key = "tabrin.cell:s2:0:" + std::to_string(i);
    c.upsert(key, "Sales row " + std::to_string(i), entry(key, "Sheet cells", "Sales!A" + std::to_string(i + 1)));
  }
  EXPECT_EQ(c.search("sales").size(), 256u);
  EXPECT_EQ(c.search_limited("sales", 10).size(), 10u);
  EXPECT_EQ(c.search("sales").front().title, "Sales");
}

TEST(SearchCatalog, SharedBetweenAWriterAndAReader) {
  SearchCatalog writer("Tabrin");
  // Copying a catalog shares it, so entries written through writer are found through reader.
  SearchCatalog reader = writer;  // the same catalog
  std::thread search_thread([&] {
    for (int i = 0; i < 200; ++i) (void)reader.search("cell");
  });
  for (int i = 0; i < 200; ++i) {
    std::string key = "k" + std::to_string(i);
    writer.upsert(key, "cell " + std::to_string(i), entry(key, "g", "Cell " + std::to_string(i)));
  }
  search_thread.join();
  // reader sees all 200 entries the writer stored, although it made no upsert itself.
  EXPECT_EQ(reader.search_limited("cell", 1000).size(), 200u);
}

}  // namespace
