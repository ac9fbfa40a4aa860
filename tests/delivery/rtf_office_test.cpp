// LibreOffice judges our RTF: fragments are rendered, converted by a real
// word processor to plain text and to HTML, and what it read is checked.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "delivery/rtf_from.h"
#include "platform/linux/richtext/libxml_html_importer.h"
#include "platform/linux/richtext/linux_rich_text.h"

namespace hark {
namespace {

namespace fs = std::filesystem;

// The name is also the file stem: "link" is written as link.rtf and read back as link.txt or
// link.html. It must be unique in the table, and free of spaces and shell characters because it
// goes unquoted into the soffice command.
struct Fragment {
    std::string name;
    std::string html;
    std::string text;  // as LibreOffice writes it to a text file, UTF-8
};

std::string numberedList(int count) {
    std::string html = "<ol>";
    for (int i = 1; i <= count; ++i) html += "<li>item " + std::to_string(i) + "</li>";
    return html + "</ol>";
}

// Expected text for numberedList: number, full stop, no-break space, item. The last line has its
// newline too, so the newline the table puts before "end" makes an empty line there.
std::string numberedLines(int count) {
    std::string text;
    for (int i = 1; i <= count; ++i) text += std::to_string(i) + ".\u00A0item " + std::to_string(i) + "\n";
    return text;
}

// With depth 12 all twelve h1 elements are open around the inner text at once, which drives the
// font size up; the HTML test expects more than 1000 points from it.
std::string nestedHeadings(int depth, const std::string& inner) {
    std::string html;
    for (int i = 0; i < depth; ++i) html += "<h1>";
    html += inner;
    for (int i = 0; i < depth; ++i) html += "</h1>";
    return html;
}

// A list ends in <br>: an empty line after its last item.
const std::vector<Fragment>& fragments() {
    // Built on the first call and shared after that, so references into it stay good.
    // EmphasisAndLinksComeBack picks by position: emphasis must stay first, link second and
    // extremes last; new fragments go in between.
    static const std::vector<Fragment> all = {
        {"emphasis",
         "<p>Say <b>bold</b>, <i>italic</i>, <u>under</u>, <s>gone</s> and <b><i>both</i></b>.</p>",
         "Say bold, italic, under, gone and both."},
        {"link", "<p>Visit <a href=\"https://example.org/path?a=1&amp;b=2\">the site</a> now.</p>",
         "Visit the site now."},
        {"numbered", numberedList(11) + "end", numberedLines(11) + "\nend"},
        {"bulleted", "<p>Bring:</p><ul><li>tea</li><li>coffee</li></ul>and more",
         "Bring:\n\u2022\u00A0tea\n\u2022\u00A0coffee\n\nand more"},
        {"scripts",
         "<p>Ελληνικά Русский</p><p>日本語 中文 한국어</p><p>עברית العربية हिन्दी</p>",
         "Ελληνικά Русский\n日本語 中文 한국어\nעברית العربية हिन्दी"},
        {"emoji", "😀 👍🏽 🇩🇪 👨‍👩‍👧 end", "😀 👍🏽 🇩🇪 👨‍👩‍👧 end"},
        {"special",
         "Braces {like} this}, back\\slash, \\par \\b not bold, {\\object\\objemb} &lt;tag&gt; &amp; "
         "caf\u00E9",
         "Braces {like} this}, back\\slash, \\par \\b not bold, {\\object\\objemb} <tag> & café"},
        // the biggest size and a family name with a line separator in it
        {"extremes",
         nestedHeadings(12, "huge <i>slanted</i>") +
             "<p style=\"font-family:'Odd\u2028Font'\">named <b>bold</b></p>",
         "huge slanted\nnamed bold"},
    };
    return all;
}

std::string readFile(const fs::path& path) {
    // A file that can't be opened gives an empty string, so an output LibreOffice did not write
    // shows up as a text mismatch.
    std::ifstream in(path, std::ios::binary);
    std::stringstream buffer;
    buffer << in.rdbuf();
    return buffer.str();
}

// A scratch directory with LibreOffice's private profile, removed at the end.
class OfficeScratch {
public:
    OfficeScratch() {
        // mkdtemp overwrites the six X in place, hence the writable string. If it fails, dir_
        // stays empty, which ok() reports and the destructor checks.
        std::string pattern = (fs::temp_directory_path() / "hark-office-XXXXXX").string();
        if (mkdtemp(pattern.data()) != nullptr) dir_ = pattern;
    }
    ~OfficeScratch() {
        std::error_code ignored;
        if (!dir_.empty()) fs::remove_all(dir_, ignored);
    }
    bool ok() const { return !dir_.empty(); }

    fs::path writeRtf(const Fragment& fragment) {
        const LinuxRichText richText;
        const std::optional<std::string> rtf = rtfFrom(fragment.html, richText);
        EXPECT_TRUE(rtf) << fragment.name;
        const fs::path path = dir_ / (fragment.name + ".rtf");
        // The temporary stream is closed at the end of this statement, so the RTF is written out
        // before convert starts soffice.
        std::ofstream(path, std::ios::binary) << rtf.value_or("");
        return path;
    }

    // Converts all the files in one LibreOffice run; the results land beside
    // them with the new extension.
    bool convert(const std::string& filter, const std::vector<fs::path>& files) {
        // A hung run is ended after 300 seconds with a non-zero status, which convert returns as
        // false. The profile inside dir_ keeps the run apart from the user's own LibreOffice
        // settings. The filter is quoted because "Text (encoded)" holds a space and parentheses.
        std::string command = "timeout 300 soffice -env:UserInstallation=file://" +
                              (dir_ / "profile").string() + " --headless --convert-to '" +
                              filter + "' --outdir " + dir_.string();
        for (const fs::path& file : files) command += " " + file.string();
        command += " >" + (dir_ / "soffice.log").string() + " 2>&1";
        return std::system(command.c_str()) == 0;
    }

    std::string log() const { return readFile(dir_ / "soffice.log"); }
    std::string result(const std::string& name, const std::string& extension) const {
        return readFile(dir_ / (name + extension));
    }

private:
    fs::path dir_;
};

// The judge is LibreOffice: without it there is no verdict, and the test fails.
bool haveSoffice() { return std::system("command -v soffice >/dev/null 2>&1") == 0; }
constexpr const char* kNoSoffice =
    "soffice is not on PATH: install the Debian package libreoffice-writer-nogui (scripts/setup test does)";

std::string withoutBomAndTrailingNewline(std::string text) {
    // Removes a UTF-8 byte order mark and at most one newline, so a surplus empty line at the end
    // still fails the comparison.
    if (text.rfind("\xEF\xBB\xBF", 0) == 0) text.erase(0, 3);
    if (!text.empty() && text.back() == '\n') text.pop_back();
    return text;
}

TEST(RtfOffice, TextAndListLinesComeBack) {
    ASSERT_TRUE(haveSoffice()) << kNoSoffice;
    OfficeScratch scratch;
    ASSERT_TRUE(scratch.ok());
    std::vector<fs::path> files;
    for (const Fragment& fragment : fragments()) files.push_back(scratch.writeRtf(fragment));
    ASSERT_TRUE(scratch.convert("txt:Text (encoded):UTF8", files)) << scratch.log();

    for (const Fragment& fragment : fragments()) {
        EXPECT_EQ(withoutBomAndTrailingNewline(scratch.result(fragment.name, ".txt")), fragment.text)
            << fragment.name;
    }
}

TEST(RtfOffice, EmphasisAndLinksComeBack) {
    ASSERT_TRUE(haveSoffice()) << kNoSoffice;
    OfficeScratch scratch;
    ASSERT_TRUE(scratch.ok());
    const Fragment& emphasis = fragments()[0];
    const Fragment& link = fragments()[1];
    const Fragment& extremes = fragments().back();
    ASSERT_TRUE(scratch.convert("html", {scratch.writeRtf(emphasis), scratch.writeRtf(link),
                                         scratch.writeRtf(extremes)}))
        << scratch.log();

    // LibreOffice's HTML, read back into runs of formatted text.
    const auto styles = [&](const Fragment& fragment) {
        const auto text = importHtmlWithLibxml(scratch.result(fragment.name, ".html"));
        EXPECT_TRUE(text) << fragment.name;
        // With no HTML to read, the checks go on with an empty text and styleOf reports each
        // needle it misses.
        return text.value_or(AttributedText{});
    };
    // Takes the first run that contains the needle, so a needle must lie within one style and not
    // occur earlier in the text.
    const auto styleOf = [](const AttributedText& text, std::string_view needle) {
        for (const TextRun& run : text.runs) {
            if (run.text.find(needle) != std::string::npos) return run.style;
        }
        // The default style returned below would satisfy the checks that expect a format to be
        // absent, so the loss has to be recorded as a failure of its own.
        ADD_FAILURE() << "LibreOffice lost " << needle;
        return TextStyle{};
    };

    const AttributedText emphasised = styles(emphasis);
    const TextStyle plain = styleOf(emphasised, "Say");
    EXPECT_FALSE(plain.bold || plain.italic || plain.underline || plain.strikethrough);
    EXPECT_TRUE(styleOf(emphasised, "bold").bold);
    EXPECT_FALSE(styleOf(emphasised, "bold").italic);
    EXPECT_TRUE(styleOf(emphasised, "italic").italic);
    EXPECT_FALSE(styleOf(emphasised, "italic").bold);
    EXPECT_TRUE(styleOf(emphasised, "under").underline);
    EXPECT_TRUE(styleOf(emphasised, "gone").strikethrough);
    EXPECT_TRUE(styleOf(emphasised, "both").bold);
    EXPECT_TRUE(styleOf(emphasised, "both").italic);

    const AttributedText linked = styles(link);
    // The ampersand is escaped in the fragment's HTML and must come back plain; the words on
    // either side must carry no link.
    EXPECT_EQ(styleOf(linked, "site").link, "https://example.org/path?a=1&b=2");
    EXPECT_EQ(styleOf(linked, "Visit").link, "");
    EXPECT_EQ(styleOf(linked, "now").link, "");

    // LibreOffice drops every character format of a document with a size
    // beyond what it keeps.
    const AttributedText extreme = styles(extremes);
    // The fragment has no b element around this word: its bold comes from the h1 elements.
    EXPECT_TRUE(styleOf(extreme, "huge").bold);
    EXPECT_FALSE(styleOf(extreme, "huge").italic);
    EXPECT_TRUE(styleOf(extreme, "slanted").italic);
    EXPECT_GT(styleOf(extreme, "huge").fontSizePoints, 1000);
    // These two words stand in the paragraph whose family name holds U+2028, and show that its
    // formatting is still told apart.
    EXPECT_TRUE(styleOf(extreme, "bold").bold);
    EXPECT_FALSE(styleOf(extreme, "named").bold);
}

}  // namespace
}  // namespace hark
