#!/usr/bin/env python3
"""Checks that every file under src/ includes only headers it stands on.

Run by ctest as `layering`, with the table that cmake/VwLayering.cmake writes from the targets of
the build (each library or program built from src/<folder>/, the project libraries it links
directly or through others, and its sources). Two rules:

1. A file of library A may include a header of library B only when B is A itself or in A's link
   closure. A header belongs to the library that compiles the .cpp file of the same name in the same
   folder; a header without one belongs to the folder's library vw_<folder> (or to the folder's
   first vw_ library).
2. Only files of src/<B>/ may include <B>/Internal_*: those headers are the component's own. Tests and
   benchmarks are outside src/ and not checked.

Then the rules the README writes once are held to their homes: FORBIDDEN lists code that must appear
only in the files that own it (a pattern, the files or folders allowed to hold it, and where the code
belongs instead), or nowhere when nothing is allowed (the retired shapes of an error reason). The
rules on argument counts and on error reasons read a file's code as one text, so that a statement
split over lines is seen whole (ACROSS_LINES); a script's argument count saved in a local is followed
to the end of its block (saved_counts_in). Comments are not searched. And no source file passes
MAX_FILE_LINES lines: a larger one is split by concern.

Exits 1 and lists every offending include and line with its file and line number, or exits 0 and
prints a one-line summary.
"""

import argparse
import bisect
import os
import re
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s*[<"]([^>"]+)[>"]', re.MULTILINE)
SOURCE_SUFFIXES = ('.h', '.hpp', '.cpp', '.cc', '.c', '.inl')
LINE_COMMENT = re.compile(r'//.*$')
# The most lines a source file under src/ may hold.
MAX_FILE_LINES = 1200


def top_level_arguments(code, start):
    """The arguments of the call whose list opens just before `start`, as far as the line holds them."""
    arguments, depth, begin = [], 0, start
    for position in range(start, len(code)):
        character = code[position]
        if character in '([{':
            depth += 1
        elif character in ')]}':
            if depth == 0:
                arguments.append(code[begin:position])
                return arguments
            depth -= 1
        elif character == ',' and depth == 0:
            arguments.append(code[begin:position])
            begin = position + 1
    arguments.append(code[begin:])
    return arguments


class FloatSpread:
    """A point, vector or colour handed to a script or read from one as loose floats: any call of the float
    forms of core/Core_Script.h (Core::PushPoint2D, ToColor, ...; their using-declarations too), or any
    other Core push or read given a value's .x and .y, or .r, .g and .b, as neighbouring arguments
    (`Core::ToSize(state, 1, size.x, size.y)`). In a file that says `using namespace Core;` the same
    calls are seen without the `Core::`. A field inside one argument (`std::hypot(v.x, v.y)`) is no
    spread."""

    NAMED = re.compile(r'\bCore::(Push|To)(Point2D|Vector2D|Color)\b')
    CALL = re.compile(r'\bCore::(Push|To)\w*\s*\(')
    BARE_NAMED = re.compile(r'(?<![\w:.>])(Push|To)(Point2D|Vector2D|Color)\s*\(')
    BARE_CALL = re.compile(r'(?<![\w:.>])(Push|To)\w*\s*\(')
    USING_CORE = re.compile(r'\busing\s+namespace\s+Core\s*;')

    def __init__(self):
        self.bare = False  # set per file: the file says `using namespace Core;`

    def start_file(self, codes):
        self.bare = any(self.USING_CORE.search(code) for code in codes)
    FIELD = re.compile(r'\.\s*(\w+)[\s)]*$')
    SPREADS = (['x', 'y'], ['r', 'g', 'b'])

    def search(self, code):
        if self.NAMED.search(code) or (self.bare and self.BARE_NAMED.search(code)):
            return True
        calls = list(self.CALL.finditer(code)) + (list(self.BARE_CALL.finditer(code)) if self.bare else [])
        for call in calls:
            fields = []
            for argument in top_level_arguments(code, call.end()):
                field = self.FIELD.search(argument)
                fields.append(field.group(1) if field else None)
            for spread in self.SPREADS:
                if any(fields[i:i + len(spread)] == spread for i in range(len(fields))):
                    return True
        return False


# (what it is, pattern, files under src/ (or folders, ending in /) allowed to hold it, where it belongs instead)
FORBIDDEN = [
    ('a raw little-endian shift',
     re.compile(r'static_cast<\s*(std::)?uint8_t\s*>\s*\([^;]*>>\s*\(?\s*(8\b|16\b|24\b|shift\b|8\s*\*)'
                r'|\[[^\]]*\]\s*\)?\s*<<\s*\(?\s*(8\b|16\b|24\b|8\s*\*|shift\b)'),
     {'core/Core_Bytes.h'},
     'use the Load, Store or Append forms of core/Core_Bytes.h'),
    ('a write to stderr',
     re.compile(r'\b(fprintf|fputs|fwrite|vfprintf)\s*\([^;]*\bstderr\b|\bstd::cerr\b'),
     {'core/Core_Error.cpp'},
     'report through core/Core_Error.h (ReportRefusal, ReportWriteFailure or WriteLogLine)'),
    ('a field-by-field colour read or write',
     re.compile(r'\b(Read|Write)Float\s*\(\s*[^()]*\.(r|g|b|a)\s*\)'),
     {'math/Math_Serialization.cpp'},
     'use Math::Read and Math::Write of math/Math_Serialization.h'),
    ('a field-by-field vector read or write',
     re.compile(r'\b(Read|Write)Float\s*\(\s*[^()]*\.(x|y)\s*\)'),
     {'math/Math_Serialization.cpp'},
     'use Math::Read and Math::Write of math/Math_Serialization.h'),
    ('a point, vector or colour taken apart for a script',
     FloatSpread(),
     {'core/', 'math/Math_ScriptValues.cpp'},
     'use Math::ReadScript... and Math::PushScript... of math/Math_ScriptValues.h'),
    ('an error reason in an optional pointer',
     re.compile(r'\b(std::string|Core::String)\s*\*\s*\w*(error|reason)', re.IGNORECASE),
     set(),
     'take a std::string& error filled only on failure, as core/Core_Error.h says'),
    # A reason kept for later: a getter of one (Core::File::GetError is the file's own) or the
    # member that holds it, whatever the operation (load, write, ...).
    ('an error reason kept on the object',
     re.compile(r'\bGet\w+Error\b|\bm_\w+(Error|Reason)\b'),
     set(),
     'hand the reason to the caller in a std::string& error filled only on failure, as core/Core_Error.h says'),
    # GetError is the file's own: declared or defined on any other class it is a reason kept for later. Calls
    # (`file.GetError()`, `return GetError();` in a class derived from Core::File) are not declarations.
    ('an error reason kept on the object',
     re.compile(r'(?<![\w:])(?!(return|else|co_return|throw|case|do|and|or|not)\b)[A-Za-z_][\w:<>]*\s*[&*]*\s+'
                r'GetError\s*\('
                r'|[&*]\s*GetError\s*\('
                r'|\b(?!File::)\w+::GetError\b'),
     {'core/Core_File.h', 'core/Core_File.cpp'},
     'only Core::File keeps its reason; hand the reason to the caller in a std::string& error filled only on '
     'failure, as core/Core_Error.h says'),
    # Every C function Lua is given passes the boundary, which keeps C++ exceptions out of Lua's frames.
    ('a C function handed to Lua raw',
     re.compile(r'\b(lua_pushcfunction|lua_pushcclosure|lua_register|luaL_register|luaL_openlib|lua_cpcall)\s*\('),
     {'core/Core_ScriptBoundary.cpp'},
     'push it with Core::PushScriptFunction or call it with Core::CallScriptProtectedFunction of '
     'core/Core_ScriptBoundary.h'),
    # The count compared with anything, on either side (`lua_gettop(state) >= index`,
    # `n <= lua_gettop(L)`), or switched on. Shifts, arrows and assignments are not comparisons.
    ('a script-argument count checked by hand',
     re.compile(r'\blua_gettop\s*\(\s*\w+\s*\)\s*(<=?|>=?|==|!=)(?![<>=])'
                r'|(?<![<>=!-])(<=?|>=?|==|!=)\s*lua_gettop\s*\('
                r'|\bswitch\s*\(\s*lua_gettop\s*\('),
     {'core/Core_ScriptValues.cpp'},
     'use Core::HasScriptArguments of core/Core_ScriptValues.h'),
]


class Table:
    def __init__(self, path):
        self.closure = {}      # target -> set of linked project libraries
        self.folder_targets = {}  # folder -> [targets], libraries first
        self.owner_of_source = {}  # "folder/File.cpp" -> target
        with open(path, encoding='utf-8') as table:
            for line in table:
                if line.startswith('#') or not line.strip():
                    continue
                target, folder, closure, sources = (line.rstrip('\n').split('\t') + [''] * 4)[:4]
                self.closure[target] = set(closure.split())
                self.folder_targets.setdefault(folder, []).append(target)
                for source in sources.split():
                    self.owner_of_source[source] = target
        self.folders = sorted(self.folder_targets, key=len, reverse=True)

    def folder_of(self, relative):
        """The component folder of a path relative to src/ (the longest folder that holds it)."""
        for folder in self.folders:
            if relative.startswith(folder + '/'):
                return folder
        return None

    def owner(self, relative):
        """The target a file under src/ belongs to, or None when its folder builds nothing."""
        if relative in self.owner_of_source:
            return self.owner_of_source[relative]
        folder = self.folder_of(relative)
        if folder is None:
            return None
        stem = os.path.splitext(relative)[0]
        for suffix in ('.cpp', '.cc', '.c'):
            if stem + suffix in self.owner_of_source:
                return self.owner_of_source[stem + suffix]
        targets = self.folder_targets[folder]
        named = 'vw_' + folder.replace('/', '_')
        if named in targets:
            return named
        libraries = [t for t in targets if t.startswith('vw_')]
        return libraries[0] if libraries else targets[0]


def check(table, src):
    problems = []
    checked = 0
    for root, _, files in os.walk(src):
        for name in sorted(files):
            if not name.endswith(SOURCE_SUFFIXES):
                continue
            path = os.path.join(root, name)
            relative = os.path.relpath(path, src).replace(os.sep, '/')
            folder = table.folder_of(relative)
            if folder is None:
                continue
            owner = table.owner(relative)
            checked += 1
            with open(path, encoding='utf-8', errors='replace') as source:
                text = source.read()
            problems.extend(forbidden_in(relative, text))
            lines = text.count('\n') + (0 if text.endswith('\n') or not text else 1)
            if lines > MAX_FILE_LINES:
                problems.append(f'src/{relative}:{MAX_FILE_LINES + 1}: a source file of {lines} lines, past the '
                                f'{MAX_FILE_LINES:,} a file may hold (split it by concern)')
            for match in INCLUDE.finditer(text):
                included = match.group(1)
                line = text.count('\n', 0, match.start()) + 1
                where = f'src/{relative}:{line}'
                included_folder = table.folder_of(included)
                if included_folder is None:
                    continue  # a system or third-party header
                if included_folder != folder and os.path.basename(included).startswith('Internal_'):
                    problems.append(f'{where}: includes {included}, an internal header of '
                                    f'src/{included_folder}/ (only that folder may include it)')
                    continue
                if not os.path.exists(os.path.join(src, included)):
                    continue  # the compiler reports a missing header
                needed = table.owner(included)
                if needed is None or needed == owner or needed in table.closure.get(owner, ()):
                    continue
                problems.append(f'{where}: includes {included} of {needed}, but {owner} does not link '
                                f'{needed} (add it to the links of {owner} if it truly stands on it)')
    return checked, problems


def is_allowed(relative, allowed):
    return any(relative == home or (home.endswith('/') and relative.startswith(home)) for home in allowed)


def problem(relative, number, what, allowed, instead):
    home = f' outside {" and ".join(sorted(allowed))}' if allowed else ''
    return f'src/{relative}:{number}: {what}{home} ({instead})'


COUNT_RULE = next(rule for rule in FORBIDDEN if rule[0] == 'a script-argument count checked by hand')
# The rules searched in a file's code as one text, whose patterns read a statement split over lines.
ACROSS_LINES = {'a script-argument count checked by hand', 'an error reason kept on the object'}
# The count itself saved, in a local of any type or in a variable assigned, whole or cast:
# `const int count = lua_gettop(state);`, `std::size_t n = static_cast<std::size_t>(lua_gettop(L));`,
# `count = lua_gettop(state);`. A slot computed from it (`lua_gettop(state) + 1`) is not the count.
SAVED_COUNT = re.compile(r'(?:^|(?<=[;{}]))\s*(?:const\s+)?(?:[A-Za-z_][\w:<>]*\s+)*?([A-Za-z_]\w*)\s*=\s*'
                         r'(?:static_cast\s*<[^<>;]*>\s*\(\s*)?lua_gettop\s*\(\s*\w+\s*\)\s*\)?\s*;',
                         re.MULTILINE)
# What a count is compared with to be checked by hand: a number, or a named constant (kName, NAME).
LIMIT = r'(?:[-+]?\d|(?:\w+::)*k[A-Z]\w*\b|(?:\w+::)*[A-Z][A-Z0-9_]+\b)'


def count_compared(name):
    """The saved count `name` compared with a number or a named constant on either side, switched on, or
    tested for truth."""
    return re.compile(rf'\b{name}\s*(<=?|>=?|==|!=)(?![<>=])\s*{LIMIT}'
                      rf'|(?<![\w.:])(\d+|(?:\w+::)*k[A-Z]\w*|(?:\w+::)*[A-Z][A-Z0-9_]+)\s*(<=?|>=?|==|!=)\s*{name}\b'
                      rf'|!\s*{name}\b|\b(if|while|switch)\s*\(\s*{name}\s*\)|\b{name}\s*(\?|&&|\|\|)'
                      rf'|(&&|\|\|)\s*{name}\s*(\)|&&|\|\||;)')


def block_end(code, start):
    """Where the block holding `start` closes (its closing brace), or the end of the code."""
    depth = 0
    for position in range(start, len(code)):
        if code[position] == '{':
            depth += 1
        elif code[position] == '}':
            depth -= 1
            if depth < 0:
                return position
    return len(code)


def saved_counts_in(code):
    """The offsets in `code` (a file's code as one text) where an argument count saved in a variable is
    compared, from the saving statement to the end of its block."""
    compared = []
    for saved in SAVED_COUNT.finditer(code):
        pattern = count_compared(saved.group(1))
        end = block_end(code, saved.end())
        compared.extend(match.start() for match in pattern.finditer(code, saved.end(), end))
    return compared


def forbidden_in(relative, text):
    """The lines of one file that hold code another file owns."""
    problems = []
    codes = [LINE_COMMENT.sub('', line) for line in text.splitlines()]
    code = '\n'.join(codes)
    line_starts = [0]
    for line in codes:
        line_starts.append(line_starts[-1] + len(line) + 1)

    def line_of(offset):
        return bisect.bisect_right(line_starts, offset)

    found = []  # (line, rule)
    for rule in FORBIDDEN:
        what, pattern, allowed, _ = rule
        if is_allowed(relative, allowed):
            continue
        if what in ACROSS_LINES:
            found.extend((line_of(match.start()), rule) for match in pattern.finditer(code))
            continue
        if hasattr(pattern, 'start_file'):
            pattern.start_file(codes)
        found.extend((number, rule) for number, line in enumerate(codes, start=1) if pattern.search(line))
    if not is_allowed(relative, COUNT_RULE[2]):
        found.extend((line_of(offset), COUNT_RULE) for offset in saved_counts_in(code))
    for number, (what, _, allowed, instead) in sorted(found, key=lambda item: item[0]):
        reported = problem(relative, number, what, allowed, instead)
        if reported not in problems:
            problems.append(reported)
    return problems


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument('--table', required=True, help='layering table written by CMake')
    parser.add_argument('--src', required=True, help='the src/ folder')
    arguments = parser.parse_args()
    table = Table(arguments.table)
    checked, problems = check(table, arguments.src)
    for problem in problems:
        print(problem)
    if problems:
        print(f'layering: {len(problems)} include(s) or line(s) against the layers or the rules written once '
              f'in {checked} files')
        return 1
    print(f'layering: {checked} files of {len(table.closure)} targets include only what they stand on and '
          f'keep each rule in its home')
    return 0


if __name__ == '__main__':
    sys.exit(main())
