// idlgen: turns the type library's IDL files (interface/typelib) into C++:
// per class the interface _clsX, the event interface __clsX, the client proxy
// and the server stub; all enumerations (Enums.h), all records (Records.h/.cpp)
// and the library's identity (TypeLib.h/.cpp). The syntax is described in
// interface/typelib/README.md.
//
// usage: idlgen --out DIR --prefix INCLUDE/PREFIX [--ref FILE.idl ...] FILE.idl ...
//   Files after --ref are read for their types but generate nothing.
// Output files are rewritten only when their text changes.
#include <algorithm>
#include <cctype>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <iostream>
#include <map>
#include <set>
#include <sstream>
#include <stdexcept>
#include <string>
#include <vector>

namespace fs = std::filesystem;

namespace {

struct IdlError : std::runtime_error {
    using std::runtime_error::runtime_error;
};

// ---- model ------------------------------------------------------------------

enum class TypeKind { Builtin, Enum, Record, Class };

struct Type {
    std::string name;          // Boolean, Long, ..., or the enum/record/class name
    bool array = false;
    TypeKind kind = TypeKind::Builtin;
};

struct Param {
    std::string name;
    bool byRef = true;
    bool optional = false;
    std::string defValue;   // IDL literal
    Type type;
};

enum class MemberKind { Method, PropGet, PropPut, PropPutRef, Event };

struct Member {
    MemberKind kind;
    std::string name;
    std::vector<Param> params;
    bool hasResult = false;
    Type result;
    std::string where;   // file:line
};

struct ClassDef {
    std::string name, clsid, iid, eventIid, creatable = "no";
    std::vector<Member> members, events;
    std::string file;
    bool generate = true;
};

struct EnumItem {
    std::string name;
    int64_t value;
};
struct EnumDef {
    std::string name;
    bool scoped = false;
    std::vector<EnumItem> items;
    bool generate = true;
};

struct Field {
    std::string name;
    Type type;
    int dims = 0;   // 0 scalar; 1 or 2 fixed bounds; -1 dynamic array
    int lb[2] = {0, 0}, ub[2] = {-1, -1};
};
struct RecordDef {
    std::string name;
    std::vector<Field> fields;
    bool generate = true;
};

struct LibraryDef {
    std::string name = "Emberline", libid, lcid = "0x409";
};

std::vector<ClassDef> gClasses;
std::vector<EnumDef> gEnums;
std::vector<RecordDef> gRecords;
LibraryDef gLib;

// ---- lexer ------------------------------------------------------------------

struct Tok {
    enum K { Ident, Number, String, Guid, Punct, End } k;
    std::string s;
};

std::vector<Tok> tokenize(const std::string& line, const std::string& where) {
    std::vector<Tok> out;
    size_t i = 0;
    while (i < line.size()) {
        const char c = line[i];
        if (std::isspace(uint8_t(c))) { ++i; continue; }
        if (c == '\'' || (c == '/' && i + 1 < line.size() && line[i + 1] == '/')) break;
        if (std::isalpha(uint8_t(c)) || c == '_') {
            size_t j = i;
            while (j < line.size() && (std::isalnum(uint8_t(line[j])) || line[j] == '_')) ++j;
            out.push_back({Tok::Ident, line.substr(i, j - i)});
            i = j;
        } else if (std::isdigit(uint8_t(c)) || (c == '&' && i + 1 < line.size() && (line[i + 1] == 'H' || line[i + 1] == 'h')) ||
                   ((c == '-' || c == '.') && i + 1 < line.size() && (std::isdigit(uint8_t(line[i + 1])) || line[i + 1] == '&'))) {
            size_t j = i + 1;
            while (j < line.size() && (std::isalnum(uint8_t(line[j])) || line[j] == '.' || line[j] == '&')) ++j;
            out.push_back({Tok::Number, line.substr(i, j - i)});
            i = j;
        } else if (c == '"') {
            size_t j = i + 1;
            std::string s;
            while (j < line.size() && line[j] != '"') s += line[j++];
            if (j >= line.size()) throw IdlError(where + ": unterminated string");
            out.push_back({Tok::String, s});
            i = j + 1;
        } else if (c == '{') {
            const size_t j = line.find('}', i);
            if (j == std::string::npos) throw IdlError(where + ": unterminated GUID");
            out.push_back({Tok::Guid, line.substr(i, j - i + 1)});
            i = j + 1;
        } else if (std::string("(),=").find(c) != std::string::npos) {
            out.push_back({Tok::Punct, std::string(1, c)});
            ++i;
        } else {
            throw IdlError(where + ": unexpected character '" + std::string(1, c) + "'");
        }
    }
    out.push_back({Tok::End, ""});
    return out;
}

std::string lower(std::string s) {
    for (auto& c : s) c = char(std::tolower(uint8_t(c)));
    return s;
}
bool kw(const Tok& t, const char* w) { return t.k == Tok::Ident && lower(t.s) == w; }

struct Cursor {
    std::vector<Tok> t;
    size_t i = 0;
    std::string where;
    const Tok& peek() const { return t[i]; }
    const Tok& next() { return t[i < t.size() - 1 ? i++ : i]; }
    bool punct(const char* p) {
        if (t[i].k == Tok::Punct && t[i].s == p) { ++i; return true; }
        return false;
    }
    void expectPunct(const char* p) {
        if (!punct(p)) fail(std::string("expected '") + p + "'");
    }
    std::string ident() {
        if (t[i].k != Tok::Ident) fail("expected a name");
        return t[i++].s;
    }
    bool atEnd() const { return t[i].k == Tok::End; }
    void expectEnd() {
        if (!atEnd()) fail("unexpected '" + t[i].s + "'");
    }
    [[noreturn]] void fail(const std::string& m) const { throw IdlError(where + ": " + m); }
};

int64_t parseNumber(const std::string& s, const std::string& where) {
    std::string x = s;
    bool neg = false;
    if (!x.empty() && x[0] == '-') { neg = true; x = x.substr(1); }
    int64_t v = 0;
    try {
        if (x.size() > 2 && x[0] == '&' && (x[1] == 'H' || x[1] == 'h')) {
            std::string h = x.substr(2);
            if (!h.empty() && h.back() == '&') h.pop_back();   // VB's Long suffix
            const uint64_t u = std::stoull(h, nullptr, 16);
            v = u <= 0xFFFF && h.size() <= 4 ? int64_t(int16_t(u)) : int64_t(int32_t(uint32_t(u)));
        } else if (x.size() > 2 && x[0] == '0' && (x[1] == 'x' || x[1] == 'X')) {
            v = int64_t(std::stoull(x.substr(2), nullptr, 16));
        } else {
            size_t pos = 0;
            v = std::stoll(x, &pos, 10);
            if (pos != x.size()) throw std::invalid_argument(x);
        }
    } catch (const std::exception&) {
        throw IdlError(where + ": bad number '" + s + "'");
    }
    return neg ? -v : v;
}

const std::set<std::string> kBuiltins = {"Boolean", "Integer", "Long", "Single", "Double",
                                         "Date", "String", "Byte", "Variant"};

Type parseType(Cursor& c) {
    Type t;
    t.name = c.ident();
    // Builtins are written case-insensitively.
    for (const auto& b : kBuiltins)
        if (lower(b) == lower(t.name)) t.name = b;
    if (c.punct("(")) {
        c.expectPunct(")");
        t.array = true;
    }
    return t;
}

Param parseParam(Cursor& c) {
    Param p;
    if (kw(c.peek(), "optional")) { c.next(); p.optional = true; }
    if (kw(c.peek(), "byval")) { c.next(); p.byRef = false; }
    else if (kw(c.peek(), "byref")) { c.next(); p.byRef = true; }
    p.name = c.ident();
    if (c.punct("(")) {   // VB style "name() As Type"
        c.expectPunct(")");
        if (!kw(c.next(), "as")) c.fail("expected As");
        p.type = parseType(c);
        p.type.array = true;
    } else {
        if (!kw(c.next(), "as")) c.fail("expected 'As' after parameter " + p.name);
        p.type = parseType(c);
    }
    if (c.punct("=")) {
        const Tok& d = c.next();
        if (d.k == Tok::String) p.defValue = "\"" + d.s + "\"";
        else p.defValue = d.s;
    }
    if (p.optional && (p.byRef || p.defValue.empty()))
        c.fail("Optional parameter " + p.name + " must be ByVal and have a default");
    if (!p.optional && !p.defValue.empty()) c.fail("default value without Optional");
    return p;
}

Member parseMember(Cursor& c, MemberKind k) {
    Member m;
    m.kind = k;
    m.where = c.where;
    m.name = c.ident();
    if (c.punct("(")) {
        if (!c.punct(")")) {
            do m.params.push_back(parseParam(c));
            while (c.punct(","));
            c.expectPunct(")");
        }
    }
    if (kw(c.peek(), "as")) {
        c.next();
        m.hasResult = true;
        m.result = parseType(c);
    }
    c.expectEnd();
    if (k == MemberKind::PropGet && !m.hasResult) c.fail("propget " + m.name + " needs 'As Type'");
    if ((k == MemberKind::PropPut || k == MemberKind::PropPutRef) && (m.hasResult || m.params.empty()))
        c.fail("propput " + m.name + " takes its value as the last parameter and has no result");
    if (k == MemberKind::Event && m.hasResult) c.fail("an event has no result");
    return m;
}

std::vector<std::string> readLines(const std::string& path) {
    std::ifstream f(path);
    if (!f) throw IdlError("cannot open " + path);
    std::vector<std::string> lines;
    std::string l;
    while (std::getline(f, l)) {
        if (!l.empty() && l.back() == '\r') l.pop_back();
        lines.push_back(l);
    }
    return lines;
}

void parseFile(const std::string& path, bool generate) {
    const auto lines = readLines(path);
    enum { None, InClass, InEnum, InRecord, InLib } state = None;
    ClassDef cls;
    EnumDef en;
    RecordDef rec;
    int64_t nextValue = 0;
    for (size_t ln = 0; ln < lines.size(); ++ln) {
        Cursor c;
        c.where = path + ":" + std::to_string(ln + 1);
        c.t = tokenize(lines[ln], c.where);
        if (c.atEnd()) continue;
        const Tok first = c.next();
        if (kw(first, "end")) {
            if (state == None) c.fail("'end' outside a block");
            if (!c.atEnd()) c.next();   // end class / end enum / ...
            c.expectEnd();
            if (state == InClass) {
                if (cls.clsid.empty() || cls.iid.empty()) c.fail("class " + cls.name + " needs clsid and iid");
                if (!cls.events.empty() && cls.eventIid.empty()) c.fail("class " + cls.name + " has events but no eventiid");
                const std::string stem = fs::path(path).stem().string();
                if (stem != cls.name) c.fail("class " + cls.name + " must be in " + cls.name + ".idl");
                cls.file = path;
                cls.generate = generate;
                gClasses.push_back(cls);
            } else if (state == InEnum) {
                en.generate = generate;
                gEnums.push_back(en);
            } else if (state == InRecord) {
                rec.generate = generate;
                gRecords.push_back(rec);
            }
            state = None;
            continue;
        }
        switch (state) {
        case None:
            if (kw(first, "class")) {
                cls = ClassDef();
                cls.name = c.ident();
                c.expectEnd();
                state = InClass;
            } else if (kw(first, "enum")) {
                en = EnumDef();
                if (kw(c.peek(), "scoped")) { c.next(); en.scoped = true; }
                en.name = c.ident();
                c.expectEnd();
                nextValue = 0;
                state = InEnum;
            } else if (kw(first, "record") || kw(first, "type")) {
                rec = RecordDef();
                rec.name = c.ident();
                c.expectEnd();
                state = InRecord;
            } else if (kw(first, "library")) {
                gLib.name = c.ident();
                c.expectEnd();
                state = InLib;
            } else {
                c.fail("expected class, enum, record or library");
            }
            break;
        case InLib:
            if (kw(first, "libid")) { gLib.libid = c.next().s; }
            else if (kw(first, "lcid")) { gLib.lcid = c.next().s; }
            else c.fail("unknown library item '" + first.s + "'");
            c.expectEnd();
            break;
        case InClass:
            if (kw(first, "clsid")) { cls.clsid = c.next().s; c.expectEnd(); }
            else if (kw(first, "iid")) { cls.iid = c.next().s; c.expectEnd(); }
            else if (kw(first, "eventiid")) { cls.eventIid = c.next().s; c.expectEnd(); }
            else if (kw(first, "creatable")) {
                cls.creatable = lower(c.ident());
                if (cls.creatable != "yes" && cls.creatable != "no" && cls.creatable != "appobject")
                    c.fail("creatable is yes, no or appobject");
                c.expectEnd();
            }
            else if (kw(first, "method")) cls.members.push_back(parseMember(c, MemberKind::Method));
            else if (kw(first, "propget")) cls.members.push_back(parseMember(c, MemberKind::PropGet));
            else if (kw(first, "propput") || kw(first, "proplet")) cls.members.push_back(parseMember(c, MemberKind::PropPut));
            else if (kw(first, "propputref") || kw(first, "propset")) cls.members.push_back(parseMember(c, MemberKind::PropPutRef));
            else if (kw(first, "event")) cls.events.push_back(parseMember(c, MemberKind::Event));
            else c.fail("unknown class item '" + first.s + "'");
            break;
        case InEnum: {
            if (first.k != Tok::Ident) c.fail("expected an enumeration member");
            EnumItem it{first.s, nextValue};
            if (c.punct("=")) {
                const Tok v = c.next();
                if (v.k == Tok::Number) it.value = parseNumber(v.s, c.where);
                else if (v.k == Tok::Ident) {
                    bool found = false;
                    for (const auto& e : en.items)
                        if (e.name == v.s) { it.value = e.value; found = true; }
                    if (!found) c.fail("unknown member " + v.s);
                } else c.fail("expected a value");
            }
            c.expectEnd();
            nextValue = it.value + 1;
            en.items.push_back(it);
            break;
        }
        case InRecord: {
            if (first.k != Tok::Ident) c.fail("expected a field");
            Field f;
            f.name = first.s;
            if (c.punct("(")) {
                if (c.punct(")")) f.dims = -1;
                else {
                    for (int d = 0; d < 2; ++d) {
                        int64_t a = parseNumber(c.next().s, c.where);
                        int64_t lb = 0, ub = a;
                        if (kw(c.peek(), "to")) { c.next(); lb = a; ub = parseNumber(c.next().s, c.where); }
                        f.lb[d] = int(lb);
                        f.ub[d] = int(ub);
                        f.dims = d + 1;
                        if (!c.punct(",")) break;
                    }
                    c.expectPunct(")");
                }
            }
            if (!kw(c.next(), "as")) c.fail("expected 'As' in field " + f.name);
            f.type = parseType(c);
            if (f.type.array) c.fail("write an array field as Name() As Type");
            c.expectEnd();
            rec.fields.push_back(f);
            break;
        }
        }
    }
    if (state != None) throw IdlError(path + ": missing 'end'");
}

// ---- resolution ---------------------------------------------------------------

std::map<std::string, TypeKind> gTypes;

void resolve(Type& t, const std::string& where) {
    if (kBuiltins.count(t.name)) { t.kind = TypeKind::Builtin; return; }
    std::string n = t.name;
    if (n.rfind("_cls", 0) == 0) n = n.substr(1);
    auto it = gTypes.find(n);
    if (it == gTypes.end()) throw IdlError(where + ": unknown type " + t.name);
    t.name = n;
    t.kind = it->second;
}

void resolveAll() {
    for (const auto& c : gClasses) gTypes[c.name] = TypeKind::Class;
    for (const auto& e : gEnums) gTypes[e.name] = TypeKind::Enum;
    for (const auto& r : gRecords) gTypes[r.name] = TypeKind::Record;
    std::map<std::string, std::string> itemOwner;
    for (const auto& e : gEnums) {
        if (e.scoped) continue;
        for (const auto& i : e.items) {
            auto [it, fresh] = itemOwner.emplace(i.name, e.name);
            if (!fresh) throw IdlError("enumeration member " + i.name + " is in both " + it->second + " and " + e.name +
                                       " (mark one 'enum scoped')");
        }
    }
    for (auto& c : gClasses) {
        for (auto* list : {&c.members, &c.events})
            for (auto& m : *list) {
                for (auto& p : m.params) resolve(p.type, m.where);
                if (m.hasResult) resolve(m.result, m.where);
            }
    }
    for (auto& r : gRecords)
        for (auto& f : r.fields) resolve(f.type, "record " + r.name);
}

// ---- C++ emission ---------------------------------------------------------------

const std::set<std::string> kCppWords = {
    "alignas", "alignof", "and", "asm", "auto", "bool", "break", "case", "catch", "char", "class", "const",
    "constexpr", "const_cast", "continue", "default", "delete", "do", "double", "dynamic_cast", "else", "enum",
    "explicit", "export", "extern", "false", "float", "for", "friend", "goto", "if", "inline", "int", "long",
    "mutable", "namespace", "new", "noexcept", "not", "nullptr", "operator", "or", "private", "protected",
    "public", "register", "reinterpret_cast", "return", "short", "signed", "sizeof", "static", "static_cast",
    "struct", "switch", "template", "this", "throw", "true", "try", "typedef", "typeid", "typename", "union",
    "unsigned", "using", "virtual", "void", "volatile", "while", "xor", "emit", "signals", "slots", "foreach",
    "result", "self", "in", "out", "c", "r", "conn", "sink", "keep", "cookie"};

std::string cname(const std::string& n) { return kCppWords.count(n) ? n + "_" : n; }

std::string valueType(const Type& t) {
    if (t.array) return "VBArray";
    switch (t.kind) {
    case TypeKind::Enum:
    case TypeKind::Record: return "::" + t.name;
    case TypeKind::Class: return "std::shared_ptr<_" + t.name + ">";
    case TypeKind::Builtin: break;
    }
    static const std::map<std::string, std::string> m = {
        {"Boolean", "bool"}, {"Integer", "int16_t"}, {"Long", "int32_t"}, {"Single", "float"},
        {"Double", "double"}, {"Date", "DateValue"}, {"String", "QString"}, {"Byte", "uint8_t"},
        {"Variant", "Variant"}};
    return m.at(t.name);
}

bool passByConstRef(const Type& t) {
    if (t.array) return true;
    if (t.kind == TypeKind::Record) return true;
    return t.kind == TypeKind::Builtin && (t.name == "String" || t.name == "Variant");
}

std::string paramType(const Param& p) {
    const std::string v = valueType(p.type);
    if (p.byRef) return v + "&";
    if (passByConstRef(p.type)) return "const " + v + "&";
    return v;
}

std::string defaultLiteral(const Param& p) {
    const std::string& d = p.defValue;
    std::string lit;
    if (lower(d) == "true") lit = "true";
    else if (lower(d) == "false") lit = "false";
    else if (!d.empty() && d[0] == '"') lit = "QStringLiteral(" + d + ")";
    else if (!d.empty() && (std::isdigit(uint8_t(d[0])) || d[0] == '-' || d[0] == '&' || d[0] == '.')) {
        if (d.find('.') != std::string::npos) lit = d;
        else lit = std::to_string(parseNumber(d, "default of " + p.name));
    } else lit = d;   // an enumeration member
    if (p.type.kind == TypeKind::Builtin && p.type.name == "Variant" && !p.type.array) return "Variant(" + lit + ")";
    if (p.type.kind == TypeKind::Enum) return valueType(p.type) + "(" + lit + ")";
    return lit;
}

std::string methodName(const Member& m) {
    if (m.kind == MemberKind::PropPut) return "let_" + m.name;
    if (m.kind == MemberKind::PropPutRef) return "set_" + m.name;
    return m.name;
}

std::string signature(const Member& m, bool withDefaults) {
    std::string s = "(";
    for (size_t i = 0; i < m.params.size(); ++i) {
        if (i) s += ", ";
        s += paramType(m.params[i]) + " " + cname(m.params[i].name);
        if (withDefaults && m.params[i].optional) s += " = " + defaultLiteral(m.params[i]);
    }
    return s + ")";
}

std::string resultType(const Member& m) { return m.hasResult ? valueType(m.result) : "void"; }

std::string putExpr(const Type& t, const std::string& w, const std::string& v) {
    if (!t.array && t.kind == TypeKind::Class) return "Rpc::PutObject(" + w + ", " + v + ")";
    if (!t.array && t.kind == TypeKind::Record) return w + ".put(" + v + ".toRecord())";
    return w + ".put(" + v + ")";
}
std::string getExpr(const Type& t, const std::string& r, const std::string& v) {
    if (!t.array && t.kind == TypeKind::Class) return "Rpc::GetObject(" + r + ", " + v + ")";
    if (!t.array && t.kind == TypeKind::Record)
        return "{ VRecord rec_; " + r + ".get(rec_); " + v + " = " + valueType(t) + "::fromRecord(rec_); }";
    return r + ".get(" + v + ")";
}
std::string localDecl(const Type& t, const std::string& v) {
    const std::string ty = valueType(t);
    if (t.array || t.kind == TypeKind::Class || t.kind == TypeKind::Record ||
        (t.kind == TypeKind::Builtin && (t.name == "String" || t.name == "Variant" || t.name == "Date")))
        return ty + " " + v + ";";
    return ty + " " + v + "{};";
}

std::string banner(const std::string& from) {
    return "// Generated by idlgen from " + from + ". Do not edit: change the IDL.\n";
}

std::string cstr(const std::string& s) { return "\"" + s + "\""; }

std::set<std::string> referencedClasses(const ClassDef& c) {
    std::set<std::string> out;
    for (const auto* list : {&c.members, &c.events})
        for (const auto& m : *list) {
            for (const auto& p : m.params)
                if (p.type.kind == TypeKind::Class) out.insert(p.type.name);
            if (m.hasResult && m.result.kind == TypeKind::Class) out.insert(m.result.name);
        }
    out.erase(c.name);
    return out;
}

std::string sourceName(const std::string& file) { return fs::path(file).filename().string(); }

std::string emitClassHeader(const ClassDef& c, const std::string& prefix) {
    std::ostringstream o;
    const bool ev = !c.events.empty() || !c.eventIid.empty();
    const std::string I = "_" + c.name, E = "__" + c.name;
    o << banner(sourceName(c.file)) << "#pragma once\n\n"
      << "#include \"interface/Rpc.h\"\n"
      << "#include \"" << prefix << "/Enums.h\"\n"
      << "#include \"" << prefix << "/Records.h\"\n\n"
      << "#include <functional>\n#include <memory>\n\n";
    for (const auto& r : referencedClasses(c)) o << "class _" << r << ";\n";
    if (ev) o << "class " << E << ";\n";
    o << "\n// The default interface of " << c.name << ", in interface order.\n";
    o << "class " << I << " : public Rpc::Object {\npublic:\n";
    o << "    static constexpr const char* kClassName = " << cstr(c.name) << ";\n";
    o << "    static constexpr const char* kCLSID = " << cstr(c.clsid) << ";\n";
    o << "    static constexpr const char* kIID = " << cstr(c.iid) << ";\n";
    o << "    static constexpr bool kCreatable = " << (c.creatable == "no" ? "false" : "true") << ";\n\n";
    for (const auto& m : c.members)
        o << "    virtual " << resultType(m) << " " << methodName(m) << signature(m, true) << " = 0;\n";
    if (ev) {
        o << "\n    // Connects a sink to this object's events (keep: what keeps the sink alive).\n";
        o << "    virtual Rpc::Cookie Advise(" << E << "* sink, std::shared_ptr<void> keep);\n";
        o << "    virtual void Unadvise(Rpc::Cookie cookie);\n";
        o << "    size_t ConnectedSinks() const;\n";
        o << "\nprotected:\n";
        o << "    // Raise an event to every connected sink, in connection order.\n";
        for (const auto& e : c.events) o << "    void Raise" << e.name << signature(e, false) << ";\n";
        o << "\nprivate:\n    std::shared_ptr<Rpc::SinkList<" << E << ">> eventSinks_ = std::make_shared<Rpc::SinkList<" << E << ">>();\n";
    }
    o << "};\n\n";
    if (ev) {
        o << "// The event interface of " << c.name << ": override the events a sink handles.\n";
        o << "class " << E << " {\npublic:\n";
        o << "    static constexpr const char* kIID = " << cstr(c.eventIid) << ";\n";
        o << "    virtual ~" << E << "() = default;\n";
        for (const auto& e : c.events) o << "    virtual void " << e.name << signature(e, false) << " {}\n";
        o << "};\n\n";
        o << "// A sink whose handlers are functions.\n";
        o << "class " << c.name << "_Events : public " << E << " {\npublic:\n";
        for (const auto& e : c.events) {
            o << "    std::function<void(";
            for (size_t i = 0; i < e.params.size(); ++i) o << (i ? ", " : "") << paramType(e.params[i]);
            o << ")> on" << e.name << ";\n";
        }
        for (const auto& e : c.events) {
            o << "    void " << e.name << signature(e, false) << " override {\n        if (on" << e.name << ") on"
              << e.name << "(";
            for (size_t i = 0; i < e.params.size(); ++i) o << (i ? ", " : "") << cname(e.params[i].name);
            o << ");\n    }\n";
        }
        o << "};\n\n";
        o << "inline Rpc::Cookie " << I << "::Advise(" << E << "* sink, std::shared_ptr<void> keep) {\n"
          << "    return eventSinks_->add(sink, std::move(keep));\n}\n";
        o << "inline void " << I << "::Unadvise(Rpc::Cookie cookie) { eventSinks_->remove(cookie); }\n";
        o << "inline size_t " << I << "::ConnectedSinks() const { return eventSinks_->size(); }\n";
        for (const auto& e : c.events) {
            o << "inline void " << I << "::Raise" << e.name << signature(e, false) << " {\n";
            o << "    auto sinks_ = eventSinks_;   // the object may go away in a handler\n";
            o << "    sinks_->raise(" << cstr(c.name + "." + e.name) << ", [&](" << E << "* sink_) { sink_->" << e.name << "(";
            for (size_t i = 0; i < e.params.size(); ++i) o << (i ? ", " : "") << cname(e.params[i].name);
            o << "); });\n}\n";
        }
        o << "\n";
    }
    o << "namespace Rpc {\ntemplate <> struct Traits<::" << I << "> {\n    static const InterfaceInfo& info();\n";
    if (ev) o << "    using Events = ::" << E << ";\n    using Handlers = ::" << c.name << "_Events;\n";
    o << "};\n";
    if (ev) o << "template <> struct Traits<::" << E << "> {\n    static const InterfaceInfo& info();\n};\n";
    o << "}  // namespace Rpc\n";
    return o.str();
}

// Body of a proxy-side call (client proxy or server-side sink proxy).
void emitCallBody(std::ostringstream& o, const Member& m, size_t index, const std::string& callCtor, const std::string& ind) {
    o << ind << "Rpc::Call call_(" << callCtor << ", " << index << ");\n";
    for (const auto& p : m.params) o << ind << putExpr(p.type, "call_.out()", cname(p.name)) << ";\n";
    o << ind << "Rpc::Reader& in_ = call_.invoke();\n";
    if (m.hasResult) o << ind << localDecl(m.result, "result_") << "\n";
    o << ind << "try {\n";
    for (const auto& p : m.params)
        if (p.byRef) o << ind << "    " << getExpr(p.type, "in_", cname(p.name)) << ";\n";
    if (m.hasResult) o << ind << "    " << getExpr(m.result, "in_", "result_") << ";\n";
    o << ind << "    in_.end();\n" << ind << "} catch (const Rpc::ProtocolError& e_) {\n"
      << ind << "    Rpc::MalformedReply(call_, e_);\n" << ind << "}\n";
    if (m.hasResult) o << ind << "return result_;\n";
}

// A case of a stub's dispatch: decode, call, encode, send.
void emitDispatchCase(std::ostringstream& o, const Member& m, size_t index, const std::string& callee) {
    o << "    case " << index << ": {\n";
    for (const auto& p : m.params) {
        o << "        " << localDecl(p.type, "a_" + p.name) << "\n";
        o << "        " << getExpr(p.type, "in", "a_" + p.name) << ";\n";
    }
    o << "        in.end();\n        ";
    if (m.hasResult) o << valueType(m.result) << " result_ = ";
    o << "self->" << callee << "(";
    for (size_t i = 0; i < m.params.size(); ++i) o << (i ? ", " : "") << "a_" << m.params[i].name;
    o << ");\n";
    for (const auto& p : m.params)
        if (p.byRef) o << "        " << putExpr(p.type, "out", "a_" + p.name) << ";\n";
    if (m.hasResult) o << "        " << putExpr(m.result, "out", "result_") << ";\n";
    o << "        Rpc::SendReply(out);\n        return;\n    }\n";
}

std::string emitClassSource(const ClassDef& c, const std::string& prefix) {
    std::ostringstream o;
    const bool ev = !c.events.empty() || !c.eventIid.empty();
    const std::string I = "_" + c.name, E = "__" + c.name;
    o << banner(sourceName(c.file)) << "#include \"" << prefix << "/" << c.name << ".h\"\n";
    for (const auto& r : referencedClasses(c)) o << "#include \"" << prefix << "/" << r << ".h\"\n";
    o << "#include \"interface/rpc/Marshal.h\"\n\nnamespace {\n\n";
    // client proxy
    o << "class Proxy final : public " << I << ", public Rpc::ProxyBase {\npublic:\n    using Rpc::ProxyBase::ProxyBase;\n";
    for (size_t k = 0; k < c.members.size(); ++k) {
        const auto& m = c.members[k];
        o << "    " << resultType(m) << " " << methodName(m) << signature(m, false) << " override {\n";
        emitCallBody(o, m, k, "*this", "        ");
        o << "    }\n";
    }
    if (ev) {
        o << "    Rpc::Cookie Advise(" << E << "* sink, std::shared_ptr<void> keep) override {\n"
          << "        return adviseRemote(static_cast<void*>(sink), std::move(keep), Rpc::Traits<" << E << ">::info());\n    }\n"
          << "    void Unadvise(Rpc::Cookie cookie) override { unadviseRemote(cookie); }\n";
    }
    o << "};\n\n";
    o << "std::shared_ptr<void> makeProxy(const std::shared_ptr<Rpc::Connection>& conn, uint32_t id) {\n"
      << "    auto p = std::make_shared<Proxy>(conn, id);\n"
      << "    return std::shared_ptr<void>(p, static_cast<void*>(static_cast<" << I << "*>(p.get())));\n}\n\n";
    // server stub
    o << "void dispatch(void* self_, uint16_t member, Rpc::Reader& in, Rpc::Writer& out) {\n"
      << "    auto* self = static_cast<" << I << "*>(self_);\n    (void)self;\n    (void)out;\n    switch (member) {\n";
    for (size_t k = 0; k < c.members.size(); ++k) emitDispatchCase(o, c.members[k], k, methodName(c.members[k]));
    o << "    default:\n        throw VBError(-2147352573, QStringLiteral(" << cstr(c.name)
      << "), QStringLiteral(\"Member not found.\"));\n    }\n}\n\n";
    if (ev) {
        // server-side proxy of a client's sink
        o << "class SinkProxy final : public " << E << ", public Rpc::SinkProxyBase {\npublic:\n"
          << "    using Rpc::SinkProxyBase::SinkProxyBase;\n";
        for (size_t k = 0; k < c.events.size(); ++k) {
            const auto& e = c.events[k];
            o << "    void " << e.name << signature(e, false) << " override {\n"
              << "        auto conn_ = connection();\n        if (!conn_) return;\n        try {\n";
            emitCallBody(o, e, k, "conn_, sinkId()", "            ");
            o << "        } catch (const std::exception& e_) {\n            reportFailure(" << cstr(c.name + "." + e.name)
              << ", e_);\n        }\n    }\n";
        }
        o << "};\n\n";
        o << "Rpc::Cookie adviseRemote(void* self, const std::shared_ptr<Rpc::Connection>& conn, uint32_t sinkId) {\n"
          << "    auto sink = std::make_shared<SinkProxy>(conn, sinkId);\n"
          << "    return static_cast<" << I << "*>(self)->Advise(sink.get(), sink);\n}\n"
          << "void unadvise(void* self, Rpc::Cookie cookie) { static_cast<" << I << "*>(self)->Unadvise(cookie); }\n\n";
        // client-side stub of a sink
        o << "void dispatchEvent(void* self_, uint16_t member, Rpc::Reader& in, Rpc::Writer& out) {\n"
          << "    auto* self = static_cast<" << E << "*>(self_);\n    (void)self;\n    switch (member) {\n";
        for (size_t k = 0; k < c.events.size(); ++k) emitDispatchCase(o, c.events[k], k, c.events[k].name);
        o << "    default:\n        throw VBError(-2147352573, QStringLiteral(" << cstr(E)
          << "), QStringLiteral(\"Member not found.\"));\n    }\n}\n\n";
    }
    o << "}  // namespace\n\n";
    if (ev) {
        o << "const Rpc::InterfaceInfo& Rpc::Traits<" << E << ">::info() {\n"
          << "    static const InterfaceInfo i{" << cstr(E) << ", " << cstr(c.eventIid)
          << ", nullptr, &dispatchEvent, nullptr, nullptr, nullptr};\n    return i;\n}\n\n";
    }
    o << "const Rpc::InterfaceInfo& Rpc::Traits<" << I << ">::info() {\n"
      << "    static const InterfaceInfo i{" << cstr(I) << ", " << cstr(c.iid) << ", &makeProxy, &dispatch, "
      << (ev ? "&adviseRemote, &unadvise, &Traits<" + E + ">::info()" : std::string("nullptr, nullptr, nullptr"))
      << "};\n    return i;\n}\n";
    return o.str();
}

std::string int32Literal(int64_t v) {
    const int32_t x = int32_t(v);
    if (x == INT32_MIN) return "(-2147483647 - 1)";
    return std::to_string(x);
}

std::string emitEnums() {
    std::ostringstream o;
    o << banner("the enumerations of the type library") << "#pragma once\n\n#include <cstdint>\n\n";
    for (const auto& e : gEnums) {
        if (!e.generate) continue;
        o << "enum " << (e.scoped ? "class " : "") << e.name << " : int32_t {\n";
        for (const auto& i : e.items) o << "    " << i.name << " = " << int32Literal(i.value) << ",\n";
        o << "};\n\n";
    }
    return o.str();
}

std::string fieldInit(const Field& f) {
    if (f.dims == 0) {
        if (f.type.kind == TypeKind::Enum) return "{}";
        if (f.type.kind == TypeKind::Builtin && f.type.name != "String" && f.type.name != "Variant" && f.type.name != "Date") return "{}";
        return "";
    }
    Type et = f.type;
    std::string vt;
    if (et.kind == TypeKind::Record) vt = "VarType::Record";
    else if (et.kind == TypeKind::Enum) vt = "VarType::Long";
    else if (et.kind == TypeKind::Builtin) vt = "VarType::" + et.name;
    else vt = "VarType::Variant";
    if (f.dims == -1) return " = VBArray(" + vt + ", 0, -1)";
    if (f.dims == 1) return " = VBArray(" + vt + ", " + std::to_string(f.lb[0]) + ", " + std::to_string(f.ub[0]) + ")";
    return " = VBArray(" + vt + ", " + std::to_string(f.lb[0]) + ", " + std::to_string(f.ub[0]) + ", " +
           std::to_string(f.lb[1]) + ", " + std::to_string(f.ub[1]) + ")";
}

std::string emitRecordsHeader(const std::string& prefix) {
    std::ostringstream o;
    o << banner("the records of the type library") << "#pragma once\n\n#include \"common/Variant.h\"\n";
    o << "#include \"" << prefix << "/Enums.h\"\n\n";
    for (const auto& r : gRecords) {
        if (!r.generate) continue;
        o << "struct " << r.name << " {\n";
        for (const auto& f : r.fields) {
            const std::string ty = f.dims != 0 ? "VBArray" : valueType(f.type);
            o << "    " << ty << " " << f.name << fieldInit(f) << ";\n";
        }
        o << "\n    VRecord toRecord() const;\n    static " << r.name << " fromRecord(const VRecord& r);\n"
          << "    operator Variant() const { return Variant(toRecord()); }\n};\n\n";
    }
    return o.str();
}

std::string emitRecordsSource(const std::string& prefix) {
    std::ostringstream o;
    o << banner("the records of the type library") << "#include \"" << prefix << "/Records.h\"\n\n";
    for (const auto& r : gRecords) {
        if (!r.generate) continue;
        o << "VRecord " << r.name << "::toRecord() const {\n    VRecord r;\n    r.typeName = QStringLiteral(" << cstr(r.name) << ");\n";
        o << "    r.names = {";
        for (size_t i = 0; i < r.fields.size(); ++i) o << (i ? ", " : "") << "QStringLiteral(" << cstr(r.fields[i].name) << ")";
        o << "};\n    r.fields.reserve(" << r.fields.size() << ");\n";
        for (const auto& f : r.fields) {
            std::string v = f.name;
            if (f.dims == 0 && f.type.kind == TypeKind::Enum) v = "int(" + v + ")";
            else if (f.dims == 0 && f.type.kind == TypeKind::Record) v = v + ".toRecord()";
            o << "    r.fields.push_back(Variant(" << v << "));\n";
        }
        o << "    return r;\n}\n\n";
        o << r.name << " " << r.name << "::fromRecord(const VRecord& r) {\n    " << r.name << " x;\n    int k;\n";
        for (const auto& f : r.fields) {
            o << "    if ((k = r.indexOf(QStringLiteral(" << cstr(f.name) << "))) >= 0) {\n        const Variant& v = r.fields[size_t(k)];\n";
            if (f.dims != 0) o << "        if (v.isArray()) x." << f.name << " = v.array();\n";
            else if (f.type.kind == TypeKind::Enum) o << "        x." << f.name << " = ::" << f.type.name << "(v.toLong());\n";
            else if (f.type.kind == TypeKind::Record) o << "        if (v.isRecord()) x." << f.name << " = ::" << f.type.name << "::fromRecord(v.record());\n";
            else {
                static const std::map<std::string, std::string> conv = {
                    {"Boolean", "v.toBool()"}, {"Integer", "v.toInteger()"}, {"Long", "v.toLong()"},
                    {"Single", "v.toSingle()"}, {"Double", "v.toDouble()"}, {"Date", "DateValue{v.toDateNumber()}"},
                    {"String", "v.toString()"}, {"Byte", "uint8_t(v.toLong())"}, {"Variant", "v"}};
                o << "        x." << f.name << " = " << conv.at(f.type.name) << ";\n";
            }
            o << "    }\n";
        }
        o << "    return x;\n}\n\n";
    }
    return o.str();
}

std::string emitTypeLibHeader(const std::string& prefix) {
    std::ostringstream o;
    o << banner("the type library") << "#pragma once\n\n";
    o << "#include \"" << prefix << "/Enums.h\"\n#include \"" << prefix << "/Records.h\"\n";
    for (const auto& c : gClasses)
        if (c.generate) o << "#include \"" << prefix << "/" << c.name << ".h\"\n";
    o << "\n#include <vector>\n\nnamespace TypeLib {\n\n"
      << "constexpr const char* kName = " << cstr(gLib.name) << ";\n"
      << "constexpr const char* kLIBID = " << cstr(gLib.libid) << ";\n"
      << "constexpr int kLCID = " << gLib.lcid << ";\n\n"
      << "struct ClassEntry {\n    const char* name;\n    const char* clsid;\n    const char* iid;\n"
      << "    const char* eventIid;   // empty without events\n    const char* creatable;   // yes, no, appobject\n"
      << "    int members;\n    int events;\n};\n\n"
      << "// Every class of the library, in the order of its files.\n"
      << "const std::vector<ClassEntry>& Classes();\n\n}  // namespace TypeLib\n";
    return o.str();
}

std::string emitTypeLibSource(const std::string& prefix) {
    std::ostringstream o;
    o << banner("the type library") << "#include \"" << prefix << "/TypeLib.h\"\n\n"
      << "const std::vector<TypeLib::ClassEntry>& TypeLib::Classes() {\n    static const std::vector<ClassEntry> v = {\n";
    for (const auto& c : gClasses)
        if (c.generate)
            o << "        {" << cstr(c.name) << ", " << cstr(c.clsid) << ", " << cstr(c.iid) << ", " << cstr(c.eventIid)
              << ", " << cstr(c.creatable) << ", " << c.members.size() << ", " << c.events.size() << "},\n";
    o << "    };\n    return v;\n}\n";
    return o.str();
}

void writeIfChanged(const fs::path& p, const std::string& text) {
    {
        std::ifstream in(p, std::ios::binary);
        if (in) {
            std::stringstream ss;
            ss << in.rdbuf();
            if (ss.str() == text) return;
        }
    }
    fs::create_directories(p.parent_path());
    const fs::path tmp = p.string() + ".tmp";
    {
        std::ofstream out(tmp, std::ios::binary);
        out << text;
        if (!out) throw IdlError("cannot write " + tmp.string());
    }
    fs::rename(tmp, p);
}

}  // namespace

int main(int argc, char** argv) {
    try {
        std::string outDir, prefix = "interface/generated";
        std::vector<std::pair<std::string, bool>> files;
        bool ref = false;
        for (int i = 1; i < argc; ++i) {
            const std::string a = argv[i];
            if (a == "--out" && i + 1 < argc) outDir = argv[++i];
            else if (a == "--prefix" && i + 1 < argc) prefix = argv[++i];
            else if (a == "--ref") ref = true;
            else if (a == "--gen") ref = false;
            else files.push_back({a, !ref});
        }
        if (outDir.empty() || files.empty()) {
            std::cerr << "usage: idlgen --out DIR [--prefix P] [--ref FILE...] [--gen] FILE.idl...\n";
            return 2;
        }
        for (const auto& [f, gen] : files) parseFile(f, gen);
        resolveAll();
        for (const auto& c : gClasses)
            for (const auto& e : c.events)
                for (const auto& m : c.members)
                    if (m.name == "Raise" + e.name)
                        throw IdlError(m.where + ": member " + m.name + " collides with the raiser of event " + e.name);
        std::set<std::string> seen;
        for (const auto& c : gClasses)
            if (!seen.insert(c.name).second) throw IdlError("class " + c.name + " defined twice");
        const fs::path out(outDir);
        for (const auto& c : gClasses) {
            if (!c.generate) continue;
            writeIfChanged(out / (c.name + ".h"), emitClassHeader(c, prefix));
            writeIfChanged(out / (c.name + ".cpp"), emitClassSource(c, prefix));
        }
        writeIfChanged(out / "Enums.h", emitEnums());
        writeIfChanged(out / "Records.h", emitRecordsHeader(prefix));
        writeIfChanged(out / "Records.cpp", emitRecordsSource(prefix));
        if (!gLib.libid.empty()) {   // the library's own files, not the tests'
            writeIfChanged(out / "TypeLib.h", emitTypeLibHeader(prefix));
            writeIfChanged(out / "TypeLib.cpp", emitTypeLibSource(prefix));
        }
    } catch (const std::exception& e) {
        std::cerr << "idlgen: " << e.what() << "\n";
        return 1;
    }
    return 0;
}
