// The shared defaults suite that holds the user's token, under damage: the service reads "no
// credential", keeps the consumer-only client, sends nothing at start-up, never crashes and
// never writes the suite.
#include <gtest/gtest.h>

#include "file_fault_support.h"

namespace tessary::file_faults {
namespace {

// Each test puts something at the suite path of a fresh container, starts a real service against
// it and compares one line of text describing the outcome. credentialObservation builds that line,
// and the two expected lines below are the outcomes it is compared with. Damaged contents are
// tried in this process. Cases that depend on file access or could block run the same observation
// in a child, which hands the line back through a pipe.
const std::string kGoodSuite =
    R"({"debugUser":{"screenName":"demo","secret":"s-1","token":"t-1","userID":"42"}})";

// "credential=0|1 clients=... requests=N" for a service started against the container, after
// its start-up refresh has run.
std::string credentialObservation(const ContainerFixture& box) {
  // Construction already creates the service, so clients made at that point are in clientsMade
  // before the first check.
  ServiceUnderTest widget(box);
  const bool credential = widget.service->credential().has_value();
  // A timeout returns a sentence that equals neither expected line, so the comparison fails and
  // shows the reason.
  if (!widget.queue.drain(10s))
    return "the start-up refresh did not finish";
  std::string clients;
  for (const auto& client : widget.clientsMade)
    clients += (clients.empty() ? "" : ",") + client;
  // The bool is promoted to int, giving "0" or "1". Requests are counted when made, since the
  // scripted client answers none.
  return "credential=" + std::to_string(credential) + " clients=" + clients +
         " requests=" + std::to_string(widget.api.requestCount());
}

const std::string kNoCredential = "credential=0 clients=consumer-only requests=0";
// Client order matters: names are joined as they were made, the consumer-only one first.
const std::string kSignedIn = "credential=1 clients=consumer-only,user-token requests=3";

// A failed ASSERT leaves only this helper, not the calling test.
void writeSuite(const ContainerFixture& box, const std::string& bytes, mode_t mode = 0600) {
  ASSERT_TRUE(createFolders(box.suiteFile().parent_path()));
  ASSERT_TRUE(writeFileAtomically(box.suiteFile(), bytes, mode));
}

TEST(CredentialFile, AWholeSuiteSignsIn) {
  ContainerFixture box;
  writeSuite(box, kGoodSuite);
  EXPECT_EQ(credentialObservation(box), kSignedIn);
}

TEST(CredentialFile, DamagedSuiteGivesNoCredential) {
  std::string deep = R"({"debugUser":)";
  deep += std::string(50'000, '{');  // far past any parser's depth, and unbalanced
  struct Case {
    const char* label;
    // A std::string keeps its length, so the 1024 NUL bytes are not taken for an empty text.
    std::string bytes;
  };
  // The good suite has 78 bytes. Half of it, 39, ends inside the key "secret", while 77 bytes keep
  // a complete user dictionary and lose only the outer brace.
  const Case cases[] = {
      {"empty file", ""},
      {"cut short", kGoodSuite.substr(0, kGoodSuite.size() / 2)},
      {"cut before the last brace", kGoodSuite.substr(0, kGoodSuite.size() - 1)},
      {"NUL bytes", std::string(1024, '\0')},
      {"garbage after the suite", kGoodSuite + "\xff\xfe"},
      {"an array", "[" + kGoodSuite + "]"},
      {"debugUser is text", R"({"debugUser":"t-1"})"},
      {"debugUser is null", R"({"debugUser":null})"},
      {"debugUser is an array", R"({"debugUser":["t-1","s-1"]})"},
      {"no secret", R"({"debugUser":{"token":"t-1","userID":"42","screenName":"demo"}})"},
      {"a token that is a number", R"({"debugUser":{"token":7,"secret":"s-1"}})"},
      {"a secret that is an object", R"({"debugUser":{"token":"t-1","secret":{}}})"},
      {"the dictionary under another key", R"({"DebugUser":{"token":"t-1","secret":"s-1"}})"},
      {"nesting beyond any parser's depth", deep},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    ContainerFixture box;
    writeSuite(box, c.bytes);
    EXPECT_EQ(credentialObservation(box), kNoCredential);
    // The observed service is already destroyed here, so a write during its shutdown would show
    // too.
    EXPECT_EQ(readBytes(box.suiteFile()), c.bytes) << "the suite is never written";
  }
}

TEST(CredentialFile, UnreadableSuiteGivesNoCredential) {
  struct Case {
    const char* label;
    std::function<void(const ContainerFixture&)> prepare;
    ChildUser user;
  };
  const Case cases[] = {
      {"no suite file", [](const ContainerFixture&) {}, ChildUser::same},
      {"a folder in its place",
       [](const ContainerFixture& box) { std::filesystem::create_directories(box.suiteFile()); },
       ChildUser::same},
      {"mode 000",
       [](const ContainerFixture& box) {
         // The contents are valid, so only the file mode can hide the credential.
         writeSuite(box, kGoodSuite, 0000);
         // Every folder on the way must be passable for nobody; otherwise a folder, not the file's
         // mode 000, would cause the refusal.
         box.openToEveryone();
         ::chmod(box.suiteFile().parent_path().c_str(), 0755);
         ::chmod(box.suiteFile().parent_path().parent_path().c_str(), 0755);
       },
       ChildUser::nobodyWhenRoot},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.label);
    ContainerFixture box;
    // Runs before the fork, with this process's rights, so the child finds the container ready.
    c.prepare(box);
    const auto report = runInChild(
        c.user, [&] { return credentialObservation(box); }, 10s);
    EXPECT_TRUE(report.finished);
    // Status 3 means the child could not become nobody; the text then says so.
    EXPECT_EQ(report.exitStatus, 0) << report.text;
    EXPECT_EQ(report.text, kNoCredential);
  }
}

// Found here: a pipe without a writer in place of the suite file blocked the service's
// construction (and so the widget's start) for ever.
TEST(CredentialFile, PipeInPlaceOfTheSuiteDoesNotHangTheStart) {
  ContainerFixture box;
  ASSERT_TRUE(createFolders(box.suiteFile().parent_path()));
  // Opening a pipe for reading normally waits until a writer opens it, and none ever does here.
  ASSERT_EQ(::mkfifo(box.suiteFile().c_str(), 0600), 0);
  const auto report = runInChild(
      ChildUser::same, [&] { return credentialObservation(box); }, 10s);
  EXPECT_TRUE(report.finished) << "the widget must start, not wait on the suite";
  EXPECT_EQ(report.text, kNoCredential);
}

}  // namespace
}  // namespace tessary::file_faults
