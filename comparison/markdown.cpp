// compare and history as Markdown, to paste into an issue or a wiki.
#include "comparison/cells.h"
#include "program/text.h"

namespace kelva {

namespace {

std::string pairtext(const pairing& p) {
  std::string text = asmarkdown(pairtable(p)) + "\n**NEW / OLD:** " + ratiotext(p.against.ratio) +
                     "; **" + p.judged + "** (margin ±" + fixed(100 * p.margin, 0) + "%)\n\n" +
                     asmarkdown(allowancetable(p));
  if (!p.changed.empty()) {
    text += "\nWhat differs:\n\n";
    for (const std::string& c : p.changed) {
      text += "- " + markdowntext(c) + "\n";
    }
  }
  return text;
}

std::string rankingtext(const std::vector<standing>& all) { return asmarkdown(rankingtable(all)); }

std::string historytext(const std::vector<series>& all) {
  std::string text;
  for (const series& s : all) {
    const std::string agreement = agreementtext(s);
    const texttable readings = readingstable(s);
    text +=
        (text.empty() ? "" : "\n") + ("### " + markdowntext(s.name) + "\n\n") +
        asmarkdown(historytable(s)) +
        (agreement.empty() ? "" : "\n" + markdowntext(agreement) + "\n") +
        (readings.rows.empty() ? "" : "\nThe probe around its runs:\n\n" + asmarkdown(readings));
  }
  return text;
}

// The whole text at once: it is short beside the records it is of.
void pair(const pairing& p, piecewriter& out) { out.add(pairtext(p)); }
void ranking(const std::vector<standing>& all, piecewriter& out) { out.add(rankingtext(all)); }
void history(const std::vector<series>& all, piecewriter& out) { out.add(historytext(all)); }

}  // namespace

const writer MARKDOWN_WRITER = {pair, ranking, history};

}  // namespace kelva
