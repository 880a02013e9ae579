// The name index of a directory's children, against a plain search of the list: after every step
// of a script, for every name in play, the first node of a name and every node of it, in list
// order, must be what a walk over the children finds. The scripts drive the index the way the
// volume does: appends told at once, appends it learns of only when it is next searched,
// appends of names known to be new, and renames made when a node's details are filled.
#include <gtest/gtest.h>

#include <climits>
#include <cstring>
#include <memory>
#include <sstream>
#include <string>
#include <vector>

#include "ChildIndex.h"
#include "ISO9660.h"
#include "support/CStringPrinter.h"

namespace {

using TarnAPI::CString;

// Names a script refers to by one letter. z, y and w are one name to CString: equality compares
// the lengths and the bytes before the first zero byte. y keeps a byte behind its zero byte
// (appending after a zero byte does), where z and w hold zeros, so an index that looked at bytes
// past a zero byte would tell them apart. x and a share z's visible bytes but not its length.
CString Letter(char key) {
  switch (key) {
    case 'a':
      return CString("A");
    case 'b':
      return CString("B");
    case 'c':
      return CString("C");
    case 'd':
      return CString("AB");
    case 'x':
      return CString("A\0", 2);
    case 'z':
      return CString("A\0B", 3);
    case 'y':
      return CString("A\0", 2) + "B";
    case 'w':
      return CString("A\0C", 3);
    case 'e':
      return CString("", 0);  // the empty text
    case 'n':
      return CString();  // the null string, which a new node is named
  }
  ADD_FAILURE() << "no name for '" << key << "'";
  return CString("?");
}

const char kLetters[] = "abcdxzywen";

CString Generated(int number) { return CString(("N" + std::to_string(number)).c_str()); }

// A directory whose children the test owns; the directory's destructor releases the index.
class Children {
 public:
  explicit Children(int atMost) : atMost_(atMost) {
    for (const char* key = kLetters; *key != '\0'; ++key) inPlay_.push_back(Letter(*key));
  }

  // Runs one step: operations separated by spaces.
  //   +K  append and tell the index at once           (AddChild)
  //   !K  append a name no indexed node bears         (AddUniqueChild)
  //   .K  append without telling the index            (a listing's in-order append)
  //   P=K rename the child at P once the index caught up, as filling a node's details does
  //   P~K rename the child at P without catching up first
  //   Rn  make room for n more names
  // K is a letter, #n for the name Nn, or #n-m for Nn to Nm in turn.
  void Step(const std::string& step) {
    std::istringstream in(step);
    std::string op;
    while (in >> op) Apply(op);
  }

  // The index against the linear answers, for every name in play.
  void Check() {
    ChildIndex* index = IndexOf(&directory_, atMost_);
    const int count = directory_.children.size();
    ASSERT_EQ(count > atMost_, index != nullptr) << count << " children";
    if (index == nullptr) return;
    for (const CString& name : inPlay_) {
      SCOPED_TRACE(testing::PrintToString(name));
      const std::vector<int> all = LinearAll(name);
      const int first = all.empty() ? -1 : all.front();
      EXPECT_EQ(first, Position(index->First(name)));
      EXPECT_EQ(all, Positions(index->All(name)));
      const char* text = name;
      if (text != nullptr && memchr(text, '\0', size_t(name.getLength())) == nullptr) {
        EXPECT_EQ(first, Position(index->First(text, name.getLength())));
      }
    }
  }

 private:
  void Apply(const std::string& op) {
    if (op[0] == 'R') {
      if (directory_.childIndex != nullptr)
        directory_.childIndex->Reserve(std::stoul(op.substr(1)));
      return;
    }
    if (op[0] == '+' || op[0] == '!' || op[0] == '.') {
      for (const CString& name : Names(op.substr(1))) Append(op[0], name);
      return;
    }
    size_t mark = op.find_first_of("=~");
    ASSERT_NE(std::string::npos, mark) << "unknown operation " << op;
    const std::vector<CString> names = Names(op.substr(mark + 1));
    ASSERT_EQ(1u, names.size()) << op;
    Rename(std::stoi(op.substr(0, mark)), names[0], op[mark] == '=');
  }

  void Append(char how, const CString& name) {
    nodes_.push_back(std::make_unique<DirectoryEntry>());
    DirectoryEntry* node = nodes_.back().get();
    node->name = name;
    node->parent = &directory_;
    directory_.children.add(node);
    ChildIndex* index = directory_.childIndex;
    if (index == nullptr || how == '.') return;
    if (how == '+') index->CatchUp(directory_.children);
    if (how == '!') index->AppendedUnique(directory_.children);
  }

  void Rename(int position, const CString& name, bool caughtUp) {
    ASSERT_LT(position, directory_.children.size());
    DirectoryEntry* node = directory_.children[position];
    ChildIndex* index = caughtUp ? IndexOf(&directory_, INT_MAX) : directory_.childIndex;
    const CString oldName = node->name;
    node->name = name;
    if (node->name != oldName && index != nullptr) index->Renamed(node, oldName);
  }

  std::vector<CString> Names(const std::string& token) {
    if (token.size() == 1) return {Letter(token[0])};
    std::vector<CString> names;
    if (token.size() < 2 || token[0] != '#') {
      ADD_FAILURE() << "no name " << token;
      return names;
    }
    size_t dash = token.find('-');
    int from = std::stoi(token.substr(1));
    int to = dash == std::string::npos ? from : std::stoi(token.substr(dash + 1));
    for (int n = from; n <= to; ++n) {
      names.push_back(Generated(n));
      while (generated_ <= n) inPlay_.push_back(Generated(generated_++));
    }
    return names;
  }

  std::vector<int> LinearAll(const CString& name) const {
    std::vector<int> all;
    for (int i = 0; i < directory_.children.size(); ++i) {
      if (directory_.children[i]->name == name) all.push_back(i);
    }
    return all;
  }

  // Where node stands in the list; -1 for null, -2 for a node that is not a child.
  int Position(const DirectoryEntry* node) const {
    if (node == nullptr) return -1;
    for (int i = 0; i < directory_.children.size(); ++i) {
      if (directory_.children[i] == node) return i;
    }
    return -2;
  }
  std::vector<int> Positions(const System::Vector<DirectoryEntry*>& nodes) const {
    std::vector<int> positions;
    for (const DirectoryEntry* node : nodes) positions.push_back(Position(node));
    return positions;
  }

  const int atMost_;
  std::vector<std::unique_ptr<DirectoryEntry>> nodes_;  // outlive the directory and its index
  DirectoryEntry directory_;
  std::vector<CString> inPlay_;
  int generated_ = 0;  // N0 to N(generated_ - 1) are in play
};

// "P=#n" for each child from `first` on, renamed to Nn, Nn+1, ... in turn.
std::string RenameEach(int first, int count, int number) {
  std::string step;
  for (int i = 0; i < count; ++i) {
    step += std::to_string(first + i) + "=#" + std::to_string(number + i) + " ";
  }
  return step;
}

struct Script {
  const char* what;
  int atMost;  // the directory is indexed once it has more children than this
  std::vector<std::string> steps;
};

void RunScript(const Script& script) {
  SCOPED_TRACE(script.what);
  Children children(script.atMost);
  for (size_t i = 0; i < script.steps.size(); ++i) {
    SCOPED_TRACE(testing::Message() << "after step " << i << ": " << script.steps[i]);
    children.Step(script.steps[i]);
    children.Check();
  }
}

TEST(ChildIndexTest, AppendsFindTheFirstAndEveryNodeOfAName) {
  const Script scripts[] = {
      {"appends told at once, with repeats", 0, {"+a", "+b +a", "+a +c +b", "+b +b"}},
      {"appends of new names", 0, {"!a", "!b !c", "+a", "!d +c"}},
      {"appends the index learns of when searched", 0, {"+a", ".b .a .b", "+c", ".a", ".d .d +d"}},
      // The index falls back to catching up when the appended node is not the only new one;
      // the name may then be one that an unindexed node already bears.
      {"new name after unindexed appends", 0, {"+b", ".a !a", ".c !d", ".c .c !x"}},
      {"room made before a run of new names", 0, {"+a", "R500 !b !c", "R0 .a !d"}},
      // Below the threshold the children are searched directly; the index is made on the first
      // search past it, from a list that already repeats names.
      {"index made past the threshold",
       kIndexedChildren,
       {"+a +b +a +c +a +d +e", "+n", ".a", ".b .c", "0=c", "!x +z"}},
  };
  for (const Script& script : scripts) RunScript(script);
}

TEST(ChildIndexTest, RenamesMoveANodeBetweenNamesInListOrder) {
  const Script scripts[] = {
      {"first of a run", 0, {"+a +a +a +b", "0=b", "0=c", "0=a"}},
      {"middle of a run", 0, {"+a +a +a +b", "1=b", "1=c", "1=a"}},
      {"last of a run", 0, {"+a +a +a +b", "2=b", "2=c", "2=a"}},
      {"whole run renamed, last first", 0, {"+a +a +a", "2=b", "1=b", "0=b", "+a"}},
      {"onto a name already present", 0, {"+a +b +c", "2=a", "0=c", "1=c", "2=b"}},
      {"a single name away and back", 0, {"+a +b", "0=c", "0=a", "+c", "0=b"}},
      // Filling a node's details catches the index up before the node is renamed.
      {"renamed after unindexed appends", 0, {"+a", ".a .b 2=a", ".c .c 3=b 4=a"}},
      // A node the index has not reached is left to be indexed under its new name.
      {"unindexed node renamed", 0, {"+a +c", ".c 2~a", ".b 3~c", ".a 4~b 0=b"}},
      {"renames before the index is made", 3, {"+a +a", "0=b", "+c +a", "1=c", "+a"}},
  };
  for (const Script& script : scripts) RunScript(script);
}

TEST(ChildIndexTest, NamesAreEqualWhereTheStringsAre) {
  {
    // The fixture itself: y keeps the byte behind its zero byte, and CString still calls it z.
    const CString y = Letter('y');
    ASSERT_EQ('B', static_cast<const char*>(y)[2]);
    ASSERT_EQ(Letter('z'), y);
    ASSERT_EQ(Letter('w'), y);
    ASSERT_NE(Letter('x'), y);
    ASSERT_NE(Letter('e'), Letter('n'));
  }
  const Script scripts[] = {
      {"zero byte inside, each spelling first", 0, {"+z", "+x +a", ".y", "+w", "1=y", "0=a"}},
      {"bytes behind the zero byte", 0, {"+y", "+x", "+z", "0=a", "2=y", "!d"}},
      {"new names that differ only in length", 0, {"!x", "!z", "!a", "+y", "3=x", "0=w"}},
      {"null string and empty text", 0, {"+n", "+e", "+n +e", "0=e", "1=n", "!a", "2=a"}},
      {"empty text as a new name", 0, {"!n", "!e", ".e !a", "3=n", "1=n"}},
  };
  for (const Script& script : scripts) RunScript(script);
}

TEST(ChildIndexTest, TableGrowsPastItsSizeAndKeepsEveryName) {
  const Script scripts[] = {
      {"new names by the hundred",
       0,
       {"+a", "!#0-299", "+#0-99", ".#100-199", "0=#5 5=a 299=#0", "+#300-599"}},
      {"unindexed repeats by the hundred", 0, {".#0-199", ".#0-199 +#200-399", "200=#0"}},
      // Every renamed name leaves a slot behind that searches must go past; growing the table
      // drops them.
      {"renames leave many removed slots",
       0,
       {"+a", "!#0-199", RenameEach(1, 200, 1000), "!#0-199", RenameEach(201, 100, 1000),
        "+#1000-1199"}},
      {"made late over a long list", kIndexedChildren, {".#0-399 .#0-9", "!a", "405=a"}},
  };
  for (const Script& script : scripts) RunScript(script);
}

}  // namespace
