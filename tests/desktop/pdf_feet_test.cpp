// The page feet of pdf/page_feet.hpp on small PDF files written here, read
// back by poppler (pdfinfo, pdftotext): both forms of a page's contents
// (one stream or an array of them) and of its fonts (a font dictionary or
// none), and a file of another form left as it is.
#include <gtest/gtest.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

#include "korvo/desktop/pdf/page_feet.hpp"
#include "tests/desktop/korvo_process.hpp"
#include "tests/support/test_service.hpp"

namespace korvo::testing {
namespace {

using namespace std::chrono_literals;

// A PDF of the given object bodies ("<<...>>" or "<<...>>stream..."),
// numbered from 1, with object 1 as its catalog.
std::string pdf_of(const std::vector<std::string>& bodies) {
  std::string out = "%PDF-1.4\n%\xE2\xE3\xCF\xD3\n";
  std::vector<std::size_t> offsets;
  for (std::size_t i = 0; i < bodies.size(); ++i) {
    offsets.push_back(out.size());
    out += std::to_string(i + 1) + " 0 obj\n" + bodies[i] + "\nendobj\n";
  }
  std::size_t xref = out.size();
  out += "xref\n0 " + std::to_string(bodies.size() + 1) + "\n0000000000 65535 f \n";
  char entry[32];
  for (std::size_t offset : offsets) {
    std::snprintf(entry, sizeof entry, "%010zu 00000 n \n", offset);
    out += entry;
  }
  return out + "trailer\n<</Size " + std::to_string(bodies.size() + 1) + " /Root 1 0 R>>\nstartxref\n" +
         std::to_string(xref) + "\n%%EOF\n";
}

std::string stream(const std::string& content) {
  return "<</Length " + std::to_string(content.size()) + ">>stream\n" + content + "\nendstream";
}

// Two pages: the first with its contents in an array and a font of its own,
// the second with one content stream and no font resources at all.
std::string two_pages() {
  return pdf_of({
      "<</Type /Catalog /Pages 2 0 R>>",
      "<</Type /Pages /Kids [3 0 R 4 0 R] /Count 2 /MediaBox [0 0 595 842]>>",
      "<</Type /Page /Parent 2 0 R /Resources <</Font <</F1 5 0 R>>>> /Contents [6 0 R 7 0 R]>>",
      "<</Type /Page /Parent 2 0 R /Resources <</ProcSet [/PDF]>> /Contents 8 0 R>>",
      "<</Type /Font /Subtype /Type1 /BaseFont /Helvetica>>",
      stream("1 0 0 -1 0 842 cm"),  // left in force, as the engine leaves its own
      stream("BT /F1 12 Tf 1 0 0 -1 72 100 Tm (Darbs) Tj ET"),
      stream("0 0 1 rg 72 72 100 100 re f"),
  });
}

std::vector<std::string> texts_of(const std::string& pdf, const TempDir& folder) {
  std::filesystem::path file = folder.path() / "feet.pdf";
  std::ofstream(file, std::ios::binary) << pdf;
  std::vector<std::string> texts;
  for (const char* page : {"1", "2"}) {
    Finished text = run_program("/usr/bin/pdftotext", {"-f", page, "-l", page, file.string(), "-"}, {}, 30s);
    EXPECT_EQ(text.exit_status, 0) << text.output;
    texts.push_back(text.output);
  }
  return texts;
}

desktop::PageFoot foot() {
  desktop::PageFoot foot;
  foot.left = "KV-AB12CD-2025-00007 \u0101";  // a letter the standard fonts lack
  foot.right = [](int page, int pages) { return "Lapa " + std::to_string(page) + " no " + std::to_string(pages); };
  foot.left_mm = 13;
  foot.right_mm = 13;
  foot.bottom_mm = 16;
  return foot;
}

TEST(PdfFeet, EveryPageGetsItsFootBesideItsOwnContent) {
  TempDir folder;
  std::string stamped = desktop::add_page_feet(two_pages(), foot());
  ASSERT_NE(stamped, two_pages());
  std::vector<std::string> texts = texts_of(stamped, folder);
  EXPECT_NE(texts[0].find("Darbs"), std::string::npos) << texts[0];
  for (std::size_t i = 0; i < texts.size(); ++i) {
    EXPECT_NE(texts[i].find("Lapa " + std::to_string(i + 1) + " no 2"), std::string::npos) << texts[i];
    EXPECT_NE(texts[i].find("KV-AB12CD-2025-00007 ?"), std::string::npos) << texts[i];
  }
  // The foot stands in the bottom margin, in the page's own coordinates.
  Finished box = run_program("/usr/bin/pdftotext", {"-bbox", (folder.path() / "feet.pdf").string(), "-"}, {}, 30s);
  std::size_t word = box.output.find(">Lapa<");
  ASSERT_NE(word, std::string::npos) << box.output;
  std::size_t top = box.output.rfind("yMin=\"", word);  // from the top of the 842-point page
  EXPECT_GT(std::atof(box.output.c_str() + top + 6), 800.0) << box.output.substr(top, 40);
}

TEST(PdfFeet, FileOfAnotherFormIsLeftAsItIs) {
  std::string updated = two_pages() + "3 0 obj\n<</Type /Page>>\nendobj\n";  // an incremental update
  EXPECT_EQ(desktop::add_page_feet(updated, foot()), updated);
  std::string indirect_resources = pdf_of({
      "<</Type /Catalog /Pages 2 0 R>>",
      "<</Type /Pages /Kids [3 0 R] /Count 1>>",
      "<</Type /Page /Parent 2 0 R /Resources 4 0 R /Contents 5 0 R>>",
      "<</ProcSet [/PDF]>>",
      stream("0 0 1 rg 72 72 100 100 re f"),
  });
  EXPECT_EQ(desktop::add_page_feet(indirect_resources, foot()), indirect_resources);
}

}  // namespace
}  // namespace korvo::testing
