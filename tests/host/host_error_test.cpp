// The host's error table: every kind has its text, in the form its kind
// needs, and its English form. Other tests name the kind instead of spelling
// its text. Also the wire form of a failure reply.
#include "host_error.h"

#include <gtest/gtest.h>
#include <nlohmann/json.hpp>

#include <algorithm>
#include <iterator>

#include "bridge_protocol.h"
#include "reply.h"

namespace lumora {
namespace {

// Prefix kinds end in ": " and take a detail; the others are whole sentences.
TEST(HostError, EveryKindHasItsText) {
  const HostError prefixes[] = {
      HostError::Metadata, HostError::CompactMetadata, HostError::ReadingMetadata, HostError::Reading,
      HostError::JsonParse, HostError::Seeking, HostError::CompactMemory, HostError::LockFailed,
      HostError::Opening, HostError::Writing, HostError::Flushing, HostError::StagingSync,
      HostError::StagingTakeOver, HostError::StagingRemove, HostError::FolderSync,
  };
  for (int k = 0; k <= static_cast<int>(HostError::TargetChanged); ++k) {
    const HostError kind = static_cast<HostError>(k);
    const bool prefix = std::find(std::begin(prefixes), std::end(prefixes), kind) != std::end(prefixes);
    EXPECT_FALSE(error_text(kind).empty()) << k;
    EXPECT_EQ(error_text(kind).ends_with(": "), prefix) << k << ": " << error_text(kind);
  }
  EXPECT_EQ(host_error(HostError::Writing, "No space left on device (os error 28)"),
            "Schreibfehler: No space left on device (os error 28)");
  EXPECT_EQ(host_error(HostError::NotSelected), error_text(HostError::NotSelected));
}

// The refusals the UI's users meet most, as they were always worded.
TEST(HostError, TheGrantRefusalsKeepTheirWords) {
  EXPECT_EQ(error_text(HostError::NotSelected), "Datei nicht freigegeben. Bitte über den Dateidialog öffnen.");
  EXPECT_EQ(error_text(HostError::NotSaveTarget), "Bitte das Ziel im Speicherdialog auswählen.");
  EXPECT_EQ(error_text(HostError::NotReadable), "Nur JSON/TXT-Dateien können gelesen werden");
  EXPECT_EQ(error_text(HostError::NotWritable), "Nur JSON/TXT-Dateien können geschrieben werden");
}

// The English column: every entry has one, in the entry's form, and no German in it.
TEST(HostError, EveryKindHasAnEnglishText) {
  const char* german[] = {"ä", "ö", "ü", "Ä", "Ö", "Ü", "ß", "Datei", "Fehler", "nicht", "Bitte", "wurde",
                          "konnte", "keine", "Kein", " der ", " die ", " das ", " ist ", " ein", " und "};
  for (int k = 0; k <= static_cast<int>(HostError::TargetChanged); ++k) {
    const HostError kind = static_cast<HostError>(k);
    const std::string_view en = error_text_en(kind);
    EXPECT_FALSE(en.empty()) << k;
    EXPECT_NE(en, error_text(kind)) << k;
    EXPECT_EQ(en.ends_with(": "), error_text(kind).ends_with(": ")) << k << ": " << en;
    for (const char* word : german) EXPECT_EQ(en.find(word), std::string_view::npos) << k << ": " << en;
    // A German text that has always carried its English half after " / " ends in the English text.
    if (error_text(kind).find(" / ") != std::string_view::npos) {
      EXPECT_TRUE(error_text(kind).ends_with(en)) << k;
    }
  }
}

// An error of the table in both languages; a system's detail follows either prefix as it is,
// a lower layer's error in its own language.
TEST(HostError, ErrorsCarryBothLanguages) {
  const Error written = fail(HostError::Writing, "No space left on device (os error 28)");
  EXPECT_EQ(written.text, "Schreibfehler: No space left on device (os error 28)");
  EXPECT_EQ(written.en, "Write error: No space left on device (os error 28)");

  const Error refused = fail(HostError::NotSelected);
  EXPECT_EQ(refused.text, "Datei nicht freigegeben. Bitte über den Dateidialog öffnen.");
  EXPECT_EQ(refused.en, "File access not granted. Please open the file through the file dialog.");

  const Error parse = fail(HostError::JsonParse, fail("Unerwartetes Zeichen 'x'", "Unexpected character 'x'"));
  EXPECT_EQ(parse.text, "JSON-Parse-Fehler: Unerwartetes Zeichen 'x'");
  EXPECT_EQ(parse.en, "JSON parse error: Unexpected character 'x'");
  const Error system = fail(HostError::Reading, fail("Is a directory (os error 21)"));
  EXPECT_EQ(system.text, "Fehler beim Lesen: Is a directory (os error 21)");
  EXPECT_EQ(system.en, "Error reading: Is a directory (os error 21)");
}

// A failure with an English form travels as an error pair, its German text unchanged; one
// text travels as before.
TEST(ReplyWire, AFailureCarriesItsEnglishFormBesideItsText) {
  const Reply pair = Reply::failure(HostError::NotSelected);
  EXPECT_EQ(pair.error, error_text(HostError::NotSelected));
  EXPECT_EQ(pair.error_en, error_text_en(HostError::NotSelected));
  const WireError wired = wire_error(pair);
  EXPECT_STREQ(wired.kind, wire::kErrorPair);
  EXPECT_EQ(nlohmann::json::parse(wired.text),
            (nlohmann::json{{"text", "Datei nicht freigegeben. Bitte über den Dateidialog öffnen."},
                            {"en", "File access not granted. Please open the file through the file dialog."}}));

  struct Case {
    const char* name;
    Reply reply;
    std::string text;
  };
  Case single[] = {
      {"a plain text", Reply::failure("Unbekannter Befehl: x"), "Unbekannter Befehl: x"},
      {"an error of one text", Reply::failure(fail("Die Quelle ist weg")), "Die Quelle ist weg"},
      {"both forms equal", Reply::failure(fail("os error 5", "os error 5")), "os error 5"},
      {"invalid UTF-8 made valid", Reply::failure("a\xFF" "b"), "a\xEF\xBF\xBD" "b"},
  };
  for (const Case& c : single) {
    SCOPED_TRACE(c.name);
    EXPECT_TRUE(c.reply.error_en.empty());
    const WireError w = wire_error(c.reply);
    EXPECT_STREQ(w.kind, wire::kError);
    EXPECT_EQ(w.text, c.text);
  }
}

}  // namespace
}  // namespace lumora
