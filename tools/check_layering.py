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
belongs instead), or nowhere when nothing is allowed (the retired shapes of an error reason). A
script's argument count saved in a local is followed to the end of its block (saved_counts_in).
Comments are not searched.

Exits 1 and lists every offending include and line with its file and line number, or exits 0 and
prints a one-line summary.
"""

import argparse
import os
import re
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s*[<"]([^>"]+)[>"]', re.MULTILINE)
SOURCE_SUFFIXES = ('.h', '.hpp', '.cpp', '.cc', '.c', '.inl')
LINE_COMMENT = re.compile(r'//.*$')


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
    (`Core::ToSize(state, 1, size.x, size.y)`). A field inside one argument (`std::hypot(v.x, v.y)`) is
    no spread."""

    NAMED = re.compile(r'\bCore::(Push|To)(Point2D|Vector2D|Color)\b')
    CALL = re.compile(r'\bCore::(Push|To)\w*\s*\(')
    FIELD = re.compile(r'\.\s*(\w+)[\s)]*$')
    SPREADS = (['x', 'y'], ['r', 'g', 'b'])

    def search(self, code):
        if self.NAMED.search(code):
            return True
        for call in self.CALL.finditer(code):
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
     re.compile(r'(?<![\w:])(?!(return|else|co_return|throw|case)\b)[A-Za-z_][\w:<>]*\s*[&*]*\s+GetError\s*\('
                r'|[&*]\s*GetError\s*\('
                r'|\b(?!File::)\w+::GetError\b'),
     {'core/Core_File.h', 'core/Core_File.cpp'},
     'only Core::File keeps its reason; hand the reason to the caller in a std::string& error filled only on '
     'failure, as core/Core_Error.h says'),
    # The count compared with anything, on either side: `lua_gettop(state) >= index`,
    # `n <= lua_gettop(L)`. Shifts, arrows and assignments are not comparisons.
    ('a script-argument count checked by hand',
     re.compile(r'\blua_gettop\s*\(\s*\w+\s*\)\s*(<=?|>=?|==|!=)(?![<>=])'
                r'|(?<![<>=!-])(<=?|>=?|==|!=)\s*lua_gettop\s*\('),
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
# `const int count = lua_gettop(state);`: the count itself saved, not a slot computed from it.
SAVED_COUNT = re.compile(r'^(\s*)(?:const\s+)?(?:int|auto)\s+(\w+)\s*=\s*lua_gettop\s*\(\s*\w+\s*\)\s*;')


def count_compared(name):
    """The saved count `name` compared with a number on either side, or tested for truth."""
    return re.compile(rf'\b{name}\s*(<=?|>=?|==|!=)(?![<>=])\s*[-+]?\d'
                      rf'|(?<![\w.])\d+\s*(<=?|>=?|==|!=)\s*{name}\b'
                      rf'|!\s*{name}\b|\b(if|while)\s*\(\s*{name}\s*\)|\b{name}\s*(\?|&&|\|\|)'
                      rf'|(&&|\|\|)\s*{name}\s*(\)|&&|\|\||;)')


def saved_counts_in(codes):
    """The line numbers where an argument count saved in a local is compared, up to the end of its block
    (the first closing brace indented less than the local)."""
    compared = []
    for index, code in enumerate(codes):
        saved = SAVED_COUNT.match(code)
        if not saved:
            continue
        indent, pattern = len(saved.group(1)), count_compared(saved.group(2))
        for later in range(index + 1, len(codes)):
            line = codes[later]
            if line.strip().startswith('}') and len(line) - len(line.lstrip()) < indent:
                break
            if pattern.search(line):
                compared.append(later + 1)
    return compared


def forbidden_in(relative, text):
    """The lines of one file that hold code another file owns."""
    problems = []
    codes = [LINE_COMMENT.sub('', line) for line in text.splitlines()]
    for number, code in enumerate(codes, start=1):
        for what, pattern, allowed, instead in FORBIDDEN:
            if not is_allowed(relative, allowed) and pattern.search(code):
                found = problem(relative, number, what, allowed, instead)
                if found not in problems:
                    problems.append(found)
    what, _, allowed, instead = COUNT_RULE
    if not is_allowed(relative, allowed):
        for number in saved_counts_in(codes):
            found = problem(relative, number, what, allowed, instead)
            if found not in problems:
                problems.append(found)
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
