#include "vantorel/recall/recall_moment_texts.hpp"

namespace vantorel::recall {
namespace {

void zero(MomentTexts& texts) {
    if (texts.ocrText) shell::zeroBytes(*texts.ocrText);
    if (texts.transcriptText) shell::zeroBytes(*texts.transcriptText);
}

std::size_t costOf(const MomentTexts& texts) {
    return (texts.ocrText ? texts.ocrText->size() : 0) + (texts.transcriptText ? texts.transcriptText->size() : 0) + 1;
}

}  // namespace

RecallMomentTexts::RecallMomentTexts() : texts_(limits, zero) {}

void RecallMomentTexts::insert(const std::string& momentID, MomentTexts texts) {
    const std::size_t cost = costOf(texts);
    texts_.insert(momentID, std::move(texts), cost);
}

}  // namespace vantorel::recall
