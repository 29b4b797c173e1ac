// The host's error table: every kind has its text, in the form its kind
// needs. Other tests name the kind instead of spelling its text.
#include "host_error.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <iterator>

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

}  // namespace
}  // namespace lumora
