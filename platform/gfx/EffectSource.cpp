/*
 * Splits an effect text, line by line, into tables of parameters, samplers, structures and
 * techniques plus the remaining shader code. Parse has at most one block open: an '@' directive
 * adds a declaration or opens a block, the lines up to '@end' fill the newest entry of the
 * matching table, and other lines are kept in code chunks that remember their first line number.
 * The helpers check single words and bring semantics to one spelling. Parsing stops at the first
 * error, with earlier entries left in the tables, and the tables are not cleared at the start, so
 * use a fresh object for each text.
 */
#include "EffectSource.h"

#include <cctype>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <sstream>

namespace lg {

namespace {

// Carriage returns count as blanks, so "@end\r" from a text with CRLF line ends still compares
// equal to "@end". Text of blanks alone gives an empty string.
std::string Trim(const std::string& s)
{
    const size_t begin = s.find_first_not_of(" \t\r");
    if (begin == std::string::npos)
        return {};
    const size_t end = s.find_last_not_of(" \t\r");
    return s.substr(begin, end - begin + 1);
}

// Runs of whitespace separate words and never produce empty ones. Blank text gives an empty list,
// so a caller that takes the first word must pass text that is not blank.
std::vector<std::string> Words(const std::string& s)
{
    std::vector<std::string> words;
    std::istringstream in(s);
    for (std::string word; in >> word;)
        words.push_back(word);
    return words;
}

// Changes ASCII letters only, independent of the locale.
std::string Upper(std::string s)
{
    for (char& c : s)
        if (c >= 'a' && c <= 'z')
            c = static_cast<char>(c - 'a' + 'A');
    return s;
}

bool IsIdentifier(const std::string& s)
{
    // The casts matter: passing a negative char to isalpha or isalnum is undefined behaviour. The
    // empty test must come before s[0] is examined.
    if (s.empty() || !(std::isalpha(static_cast<unsigned char>(s[0])) || s[0] == '_'))
        return false;
    for (char c : s)
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_'))
            return false;
    return true;
}

// Textures are absent because '@texture' declares them. The output is written only on a match, as
// in the other parse helpers here.
bool ParseParamType(const std::string& word, ParamType& type)
{
    static const struct {
        const char* name;
        ParamType type;
    } kTypes[] = {{"float", ParamType::Float},
                  {"float2", ParamType::Float2},
                  {"float3", ParamType::Float3},
                  {"float4", ParamType::Float4},
                  {"float4x4", ParamType::Matrix}};
    for (const auto& entry : kTypes)
        if (word == entry.name) {
            type = entry.type;
            return true;
        }
    return false;
}

// Narrower than ParseParamType: float4x4 can be a parameter but not a structure field.
bool IsFieldType(const std::string& word)
{
    for (const char* name : {"float", "float2", "float3", "float4"})
        if (word == name)
            return true;
    return false;
}

// POSITION, POSITION0, NORMAL(0), TEXCOORD(0..7), COLOR(0..1); canonical with index.
bool CanonicalSemantic(const std::string& word, std::string& semantic)
{
    // Case does not matter and a missing index means 0: "texcoord" becomes TEXCOORD0, "Color1"
    // becomes COLOR1 and "POSITION0" becomes POSITION. "TEXCOORD8" and "NORMAL1" fail the count
    // check.
    const std::string upper = Upper(word);
    static const struct {
        const char* base;
        int count;
        bool indexed;
    } kSemantics[] = {{"POSITION", 1, false},
                      {"NORMAL", 1, false},
                      {"TEXCOORD", 8, true},
                      {"COLOR", 2, true}};
    for (const auto& entry : kSemantics) {
        const size_t baseLength = std::strlen(entry.base);
        if (upper.compare(0, baseLength, entry.base) != 0)
            continue;
        const std::string digits = upper.substr(baseLength);
        int index = 0;
        if (!digits.empty()) {
            // One digit at most, so "TEXCOORD00" is refused. Returning instead of trying the next
            // entry is fine, since no base name is the start of another.
            if (digits.size() != 1 || digits[0] < '0' || digits[0] > '9')
                return false;
            index = digits[0] - '0';
        }
        if (index >= entry.count)
            return false;
        semantic = entry.base;
        if (entry.indexed)
            semantic += static_cast<char>('0' + index);
        return true;
    }
    return false;
}

// Names are case-sensitive. None is accepted only for MipFilter, the one state for which Parse
// passes allowNone as true.
bool ParseFilter(const std::string& word, Filter& filter, bool allowNone)
{
    if (word == "Point")
        filter = Filter::Point;
    else if (word == "Linear")
        filter = Filter::Linear;
    else if (word == "None" && allowNone)
        filter = Filter::None;
    else
        return false;
    return true;
}

bool ParseAddress(const std::string& word, Address& address)
{
    if (word == "Wrap")
        address = Address::Wrap;
    else if (word == "Clamp")
        address = Address::Clamp;
    else if (word == "Mirror")
        address = Address::Mirror;
    else if (word == "Border")
        address = Address::Border;
    else
        return false;
    return true;
}

bool ParseColor(const std::string& word, D3DCOLOR& color)
{
    char* end = nullptr;
    // Base 0 lets the prefix decide: 0xFF is hexadecimal, 255 decimal, and a leading 0 means
    // octal.
    const unsigned long value = std::strtoul(word.c_str(), &end, 0);
    // The end pointer catches a word without a number, where it has not moved, and trailing text,
    // as in "12z", where it stops at the z.
    if (end == word.c_str() || *end != '\0' || value > 0xFFFFFFFFul)
        return false;
    color = static_cast<D3DCOLOR>(value);
    return true;
}

}  // namespace

// The pointer leads into the structs vector and is valid only until that vector grows, so keep one
// only after parsing has finished.
const EffectStruct* EffectSource::FindStruct(const std::string& name) const
{
    for (const EffectStruct& s : structs)
        if (s.name == name)
            return &s;
    return nullptr;
}

// Value parameters and textures share this table, and the index returned here is the one
// PassProgram::paramLocations uses.
int EffectSource::FindParam(const char* name) const
{
    for (size_t i = 0; i < params.size(); ++i)
        if (params[i].name == name)
            return static_cast<int>(i);
    return -1;
}

// Names must be declared before they are used, so a sampler's texture has to appear above it. The
// functions named by a pass are checked only for spelling; EffectCompiler finds out whether they
// exist.
bool EffectSource::Parse(const char* text, size_t length, std::string& error)
{
    enum class Block { None, Sampler, Struct, Technique };
    Block block = Block::None;
    int blockLine = 0;
    int line = 0;
    // A directive outside a block ends the current chunk, so the next code line starts a new one
    // with its own line number. This keeps the numbers right after the lines a block takes up.
    bool chunkOpen = false;

    // Returns false so that a caller can report and leave in one statement. It replaces the error
    // text, unlike EffectCompiler, which appends.
    auto fail = [&](int at, const std::string& message) {
        char prefix[32];
        std::snprintf(prefix, sizeof prefix, "effect(%d): ", at);
        error = prefix + message;
        return false;
    };

    size_t pos = 0;
    while (pos < length) {
        size_t end = pos;
        while (end < length && text[end] != '\n')
            ++end;
        std::string raw(text + pos, end - pos);
        // Steps over the newline. For "a\nb", pos goes from 0 to 2 and then to 4, past the length
        // of 3, which ends the loop; a final newline does not count as an extra line.
        pos = end + 1;
        ++line;
        const std::string trimmed = Trim(raw);
        // Tests the untrimmed line, so a directive must start in the first column and an indented
        // '@' outside a block is kept as code. '@end' is compared after trimming and may be
        // indented.
        const bool directive = !raw.empty() && raw[0] == '@';

        if (block != Block::None) {
            // Has to come before the directive test below, which would otherwise reject '@end'
            // itself.
            if (trimmed == "@end") {
                block = Block::None;
                continue;
            }
            // Only whole-line comments are skipped. A comment after a sampler state becomes part
            // of its value and makes it fail.
            if (trimmed.empty() || trimmed.compare(0, 2, "//") == 0)
                continue;
            if (directive)
                return fail(line, "'" + Words(trimmed)[0] + "' inside a block; '@end' expected");
            const std::vector<std::string> words = Words(trimmed);
            if (block == Block::Sampler) {
                EffectSampler& sampler = samplers.back();
                const size_t eq = trimmed.find('=');
                if (eq == std::string::npos)
                    return fail(line, "sampler state 'Name = Value' expected");
                const std::string key = Trim(trimmed.substr(0, eq));
                const std::string value = Trim(trimmed.substr(eq + 1));
                bool ok = true;
                if (key == "MinFilter")
                    ok = ParseFilter(value, sampler.minFilter, false);
                else if (key == "MagFilter")
                    ok = ParseFilter(value, sampler.magFilter, false);
                else if (key == "MipFilter")
                    ok = ParseFilter(value, sampler.mipFilter, true);
                else if (key == "AddressU")
                    ok = ParseAddress(value, sampler.addressU);
                else if (key == "AddressV")
                    ok = ParseAddress(value, sampler.addressV);
                else if (key == "BorderColor")
                    ok = ParseColor(value, sampler.borderColor);
                else
                    return fail(line, "unknown sampler state '" + key + "'");
                if (!ok)
                    return fail(line, "bad value '" + value + "' for " + key);
            } else if (block == Block::Struct) {
                // type name : SEMANTIC
                const size_t colon = trimmed.find(':');
                const std::vector<std::string> left =
                    Words(colon == std::string::npos ? trimmed : trimmed.substr(0, colon));
                std::string semantic;
                // The colon test comes first because substr(colon + 1) would wrap round to 0
                // without a colon. "float2 uv : texcoord" is stored as type float2, name uv and
                // semantic TEXCOORD0.
                if (colon == std::string::npos || left.size() != 2 || !IsFieldType(left[0]) ||
                    !IsIdentifier(left[1]) ||
                    !CanonicalSemantic(Trim(trimmed.substr(colon + 1)), semantic))
                    return fail(line, "field 'floatN name : SEMANTIC' expected");
                // EffectCompiler names shader variables after the semantic, so a duplicate would
                // declare the same variable twice.
                for (const EffectField& field : structs.back().fields)
                    if (field.semantic == semantic)
                        return fail(line, "semantic " + semantic + " used twice");
                structs.back().fields.push_back({left[0], left[1], semantic, line});
            } else {
                // pass Name vertex=Function pixel=Function
                EffectPass pass;
                pass.line = line;
                // Exactly four words are required, so blanks around '=' are an error. The substr
                // offsets 7 and 6 below are the lengths of "vertex=" and "pixel=".
                if (words.size() != 4 || words[0] != "pass" ||
                    words[2].compare(0, 7, "vertex=") != 0 || words[3].compare(0, 6, "pixel=") != 0)
                    return fail(line, "'pass Name vertex=Function pixel=Function' expected");
                pass.name = words[1];
                pass.vertexFunction = words[2].substr(7);
                pass.pixelFunction = words[3].substr(6);
                if (!IsIdentifier(pass.vertexFunction) || !IsIdentifier(pass.pixelFunction))
                    return fail(line, "function names expected");
                techniques.back().passes.push_back(std::move(pass));
            }
            continue;
        }

        // Blank lines and comments are kept as well, so line n of a chunk stays line firstLine + n
        // of the effect when the driver counts from the #line directive.
        if (!directive) {
            if (!chunkOpen) {
                code.push_back({line, {}});
                chunkOpen = true;
            }
            code.back().text += raw;
            code.back().text += '\n';
            continue;
        }
        chunkOpen = false;
        const std::vector<std::string> words = Words(trimmed);
        const std::string& keyword = words[0];
        // Parameters, textures and samplers share one set of names. Structures and techniques are
        // each checked only against their own kind.
        auto nameIsFree = [&](const std::string& name) {
            if (FindParam(name.c_str()) >= 0)
                return false;
            for (const EffectSampler& s : samplers)
                if (s.name == name)
                    return false;
            return true;
        };
        if (keyword == "@param") {
            ParamType type;
            if (words.size() != 3 || !ParseParamType(words[1], type) || !IsIdentifier(words[2]))
                return fail(
                    line, "'@param type name' expected (float, float2, float3, float4, float4x4)");
            if (!nameIsFree(words[2]))
                return fail(line, "'" + words[2] + "' declared twice");
            params.push_back({words[2], type});
        } else if (keyword == "@texture") {
            if (words.size() != 2 || !IsIdentifier(words[1]))
                return fail(line, "'@texture name' expected");
            if (!nameIsFree(words[1]))
                return fail(line, "'" + words[1] + "' declared twice");
            params.push_back({words[1], ParamType::Texture});
        } else if (keyword == "@sampler") {
            if (words.size() != 3 || !IsIdentifier(words[1]))
                return fail(line, "'@sampler name texture' expected");
            const int texture = FindParam(words[2].c_str());
            if (texture < 0 || params[texture].type != ParamType::Texture)
                return fail(line, "'" + words[2] + "' is not a declared texture");
            if (!nameIsFree(words[1]))
                return fail(line, "'" + words[1] + "' declared twice");
            // States the block does not set keep the defaults of EffectSampler: linear filters and
            // wrapped addresses.
            EffectSampler sampler;
            sampler.name = words[1];
            sampler.texture = words[2];
            samplers.push_back(std::move(sampler));
            block = Block::Sampler;
        } else if (keyword == "@struct") {
            if (words.size() != 2 || !IsIdentifier(words[1]))
                return fail(line, "'@struct name' expected");
            if (FindStruct(words[1]) != nullptr)
                return fail(line, "structure '" + words[1] + "' declared twice");
            structs.push_back({words[1], {}, line});
            block = Block::Struct;
        } else if (keyword == "@technique") {
            if (words.size() != 2 || !IsIdentifier(words[1]))
                return fail(line, "'@technique name' expected");
            for (const EffectTechnique& t : techniques)
                if (t.name == words[1])
                    return fail(line, "technique '" + words[1] + "' declared twice");
            techniques.push_back({words[1], {}});
            block = Block::Technique;
        } else {
            return fail(line, "unknown directive '" + keyword + "'");
        }
        // Single-line directives set this too, but while a block is open its lines continue before
        // reaching here, so it then still holds the line that opened the block.
        blockLine = line;
    }
    if (block != Block::None)
        return fail(blockLine, "block not closed with '@end'");
    // These two checks need the whole text, so they report the number of its last line.
    if (techniques.empty())
        return fail(line, "no technique");
    for (const EffectTechnique& t : techniques)
        if (t.passes.empty())
            return fail(line, "technique '" + t.name + "' has no pass");
    return true;
}

}  // namespace lg
