#!/usr/bin/env python3
"""Checks every source of a build with clang's front end alone.

    scripts/clang-syntax.py [build-dir] [-j N] [--batch N] [--all]

Reads the build's compile database (build-dir/compile_commands.json, written
by CMake), runs each compile command with clang++ and -fsyntax-only, keeping
the project's include folders, definitions and warnings (-Wall -Wextra
-Werror), and prints what clang reports. It exists because the sanitizer build
uses GCC, and clang warns about things GCC lets pass (a char used as an array
subscript, for one); the fuzz build compiles with clang and treats warnings as
errors, so such a warning would break it unseen.

Every source that clang builds is checked as clang sees it alone: the
library's sources, the program's and the fuzz targets. The test programs and
the benchmarks are built by GCC only, so they are left out unless --all is
given (then the test programs' unity batches of the compile database are taken
apart into their files).

Batches: starting clang costs about as much as checking a small source, so
sources of one program with the same command and folder are checked N at a
time (--batch,
default 16; 1 checks file by file). A batch is one file made of the sources'
texts one after the other, each under a #line naming its own file, so that
clang reports the right places and every source counts as the main file (an
#include would hide the unused-variable warnings of every source but the
first). When a batch fails, be it a real warning or two sources' own names
meeting, the sources clang names are checked alone and only those results
count, and the others again as a batch; a source that passes alone but broke
its batch is kept out of batches from then on (build-dir/clang-syntax/alone.txt).
A batch loads the standard headers most sources include from a precompiled
header made once for its command (build-dir/clang-syntax/std-*.pch, made
again when a standard header changes): reading them was a fifth of a cold
pass's processor time. A source checked alone reads its own includes.

A file is checked again only when it, a header it includes or its command
changed since its last clean pass (the dependency lists are kept in
build-dir/clang-syntax/). Exit status 1 when any file has a warning or an
error, 2 when the compile database or clang is missing.
"""
import concurrent.futures
import hashlib
import json
import os
import re
import shlex
import shutil
import subprocess
import sys

# Sources that set what the system headers declare must come first in their
# translation unit, so they are never joined after another source.
FIRST_ONLY = re.compile(r"^\s*#\s*define\s+_(GNU|XOPEN|POSIX_C|DEFAULT|BSD)_SOURCE\b", re.M)
UNITY_INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)
# The standard headers most sources include, read once for each command into
# a precompiled header that every batch of that command loads. A source still
# includes what it uses: GCC compiles each one alone, without it.
STD_HEADERS = ["cstddef", "cstdint", "cstdio", "cstdlib", "cstring", "cmath", "algorithm", "string", "vector",
               "utility", "functional", "map", "memory"]


def parse_args(argv):
    build, jobs, batch, every = "build-test", os.cpu_count() or 4, 16, False
    rest = list(argv)
    while rest:
        a = rest.pop(0)
        if a == "--all":
            every = True
        elif a == "-j" and rest:
            jobs = int(rest.pop(0))
        elif a.startswith("-j") and a[2:].isdigit():
            jobs = int(a[2:])
        elif a == "--batch" and rest:
            batch = int(rest.pop(0))
        else:
            build = a
    return build, max(1, jobs), max(1, batch), every


def base_command(entry, compiler):
    """The entry's compile command as a clang syntax check, without its source."""
    args = entry["arguments"] if "arguments" in entry else shlex.split(entry["command"])
    out = [compiler]
    skip = False
    for a in args[1:]:
        if skip:
            skip = False
            continue
        if a in ("-o", "-MF", "-MT", "-MQ"):
            skip = True
            continue
        # Object output, dependency output and the sanitizers (code
        # generation only) play no part in a syntax check, nor do GCC's own
        # warning switches.
        if a in ("-c", "-MD", "-MMD", "-Wno-subobject-linkage") or a.startswith(("-fsanitize", "-fno-sanitize")):
            continue
        if os.path.abspath(os.path.join(entry.get("directory", "."), a)) == os.path.abspath(
                os.path.join(entry.get("directory", "."), entry["file"])):
            continue
        out.append(a)
    return out + ["-fsyntax-only", "-Wall", "-Wextra", "-Werror"]


def sources_of(entry):
    """The sources an entry compiles: a unity batch's files, or its own."""
    path = os.path.join(entry.get("directory", "."), entry["file"])
    if "/Unity/unity_" in path.replace(os.sep, "/"):
        try:
            with open(path, encoding="utf-8") as f:
                return [os.path.normpath(p) for p in UNITY_INCLUDE.findall(f.read())]
        except OSError:
            pass
    return [os.path.normpath(path)]


def deps_of(depfile):
    """The files a dependency list names (the source and every header)."""
    try:
        with open(depfile, encoding="utf-8", errors="replace") as f:
            text = f.read().replace("\\\n", " ")
    except OSError:
        return None
    _, _, names = text.partition(":")
    return [n.replace("\\ ", " ") for n in names.split()]


class Checker:
    def __init__(self, compiler, state):
        self.compiler = compiler
        self.state = state
        self.alone_file = os.path.join(state, "alone.txt")
        try:
            with open(self.alone_file, encoding="utf-8") as f:
                self.alone = set(f.read().split("\n")) - {""}
        except OSError:
            self.alone = set()
        self.new_alone = set()
        self.pch = {}

    def make_pch(self, cmd, cwd):
        """The standard headers precompiled for the command (made again when
        one of them changed); None when clang cannot make it."""
        name = os.path.join(self.state, "std-%s" % hashlib.sha1("\0".join(cmd).encode()).hexdigest()[:16])
        header, pch, depfile = name + ".h", name + ".pch", name + ".d"
        text = "".join("#include <%s>\n" % h for h in STD_HEADERS)
        try:
            with open(header, encoding="utf-8") as f:
                same = f.read() == text
            done = os.stat(pch).st_mtime
            deps = deps_of(depfile)
            if same and deps and all(os.stat(d).st_mtime <= done for d in deps):
                return pch, deps
        except OSError:
            pass
        with open(header, "w", encoding="utf-8") as f:
            f.write(text)
        make = [a for a in cmd if a != "-fsyntax-only"] + ["-x", "c++-header", header, "-o", pch, "-MD", "-MF", depfile]
        r = subprocess.run(make, cwd=cwd, capture_output=True, text=True, errors="replace")
        deps = deps_of(depfile)
        if r.returncode != 0 or not deps:
            return None
        return pch, deps

    def names(self, source):
        name = hashlib.sha1(source.encode()).hexdigest()[:16]
        return os.path.join(self.state, name + ".d"), os.path.join(self.state, name + ".ok")

    @staticmethod
    def key(cmd, source):
        return "\0".join(cmd + [source])

    def up_to_date(self, source, cmd):
        depfile, stamp = self.names(source)
        try:
            with open(stamp, encoding="utf-8") as f:
                if f.read() != self.key(cmd, source):
                    return False
            done = os.stat(stamp).st_mtime
        except OSError:
            return False
        deps = deps_of(depfile)
        if not deps:
            return False
        try:
            return all(os.stat(d).st_mtime <= done for d in deps)
        except OSError:
            return False

    def passed(self, source, cmd, deps):
        depfile, stamp = self.names(source)
        with open(depfile, "w", encoding="utf-8") as f:
            f.write("%s: %s\n" % (source, " ".join(d.replace(" ", "\\ ") for d in deps)))
        with open(stamp, "w", encoding="utf-8") as f:
            f.write(self.key(cmd, source))

    def forget(self, source):
        for p in self.names(source):
            try:
                os.unlink(p)
            except OSError:
                pass

    def run(self, cmd, source, cwd):
        """Checks one file (a source or a batch); its result and what it includes."""
        depfile = os.path.join(self.state, "run-%s.d" % hashlib.sha1(source.encode()).hexdigest()[:16])
        r = subprocess.run(cmd + [source, "-MD", "-MF", depfile], cwd=cwd, capture_output=True, text=True,
                           errors="replace")
        deps = deps_of(depfile) or []
        try:
            os.unlink(depfile)
        except OSError:
            pass
        ok = r.returncode == 0 and not r.stderr.strip()
        return ok, (r.stderr or "clang exited with %d\n" % r.returncode), deps

    def check_alone(self, source, cmd, cwd):
        self.forget(source)
        ok, report, deps = self.run(cmd, source, cwd)
        if ok:
            self.passed(source, cmd, deps)
            return True, ""
        return False, report

    def check_batch(self, sources, cmd, cwd):
        """Checks sources of one command and folder together; falls back to one by one."""
        if len(sources) == 1:
            return [(sources[0],) + self.check_alone(sources[0], cmd, cwd)]
        texts = []
        for s in sources:
            self.forget(s)
            with open(s, encoding="utf-8", errors="replace") as f:
                text = f.read()
            texts.append('#line 1 "%s"\n%s%s' % (s, text, "" if text.endswith("\n") else "\n"))
        batch = os.path.join(self.state, "batch-%s.cpp" % hashlib.sha1("\0".join(sources).encode()).hexdigest()[:16])
        with open(batch, "w", encoding="utf-8") as f:
            f.write("".join(texts))
        # A quoted include is looked up beside the including file first; the
        # batch stands elsewhere, so the sources' own folder is named.
        here = ["-iquote", os.path.dirname(sources[0])]
        pch = self.pch.get(tuple(cmd))
        if pch:
            here += ["-include-pch", pch[0]]
        ok, report, deps = self.run(cmd + here, batch, cwd)
        os.unlink(batch)
        if ok:
            deps = [d for d in deps if os.path.abspath(os.path.join(cwd, d)) not in (batch, pch and pch[0])]
            if pch:
                deps += pch[1]
            for s in sources:
                self.passed(s, cmd, [s] + deps)
            return [(s, True, "") for s in sources]
        # The sources the report names are checked alone, the others again
        # as a batch; when the report names none, each is checked alone.
        named = [s for s in sources if s + ":" in report]
        rest = [s for s in sources if s not in named] if named else []
        results = [(s,) + self.check_alone(s, cmd, cwd) for s in (named or sources)]
        if named and all(ok for _, ok, _ in results):
            # They pass alone: their own names meet in the batch.
            self.new_alone |= set(named)
        return results + (self.check_batch(rest, cmd, cwd) if rest else [])

    def save_alone(self):
        if self.new_alone - self.alone:
            with open(self.alone_file, "w", encoding="utf-8") as f:
                f.write("\n".join(sorted(self.alone | self.new_alone)) + "\n")


def gcc_only(source):
    """A test program's or benchmark's source: only GCC ever compiles it."""
    parts = os.path.abspath(source).replace(os.sep, "/").split("/")
    for i in range(len(parts) - 1):
        if parts[i] == "bench" or (parts[i] == "tests" and parts[i + 1] != "fuzz"):
            # Only the source tree's own folders count, not a build folder's.
            root = "/".join(parts[:i])
            if os.path.isfile(os.path.join(root or "/", "CMakeLists.txt")):
                return True
    return False


def main(argv):
    build, jobs, batch_size, every = parse_args(argv)
    db = os.path.join(build, "compile_commands.json")
    try:
        with open(db, encoding="utf-8") as f:
            entries = json.load(f)
    except OSError:
        print("clang-syntax: no %s (configure the build first)" % db, file=sys.stderr)
        return 2
    compiler = shutil.which("clang++")
    if not compiler:
        print("clang-syntax: clang++ is not installed (scripts/deps.sh --test)", file=sys.stderr)
        return 2
    state = os.path.abspath(os.path.join(build, "clang-syntax"))
    os.makedirs(state, exist_ok=True)
    checker = Checker(compiler, state)
    # Sources to check, grouped by command and folder, each once.
    seen, groups, total = set(), {}, 0
    for e in entries:
        if not e["file"].endswith((".cpp", ".cc", ".cxx")):
            continue
        cmd = base_command(e, compiler)
        cwd = e.get("directory", ".")
        for s in sources_of(e):
            if s in seen:
                continue
            if not every and gcc_only(s):
                continue
            seen.add(s)
            total += 1
            if checker.up_to_date(s, cmd):
                continue
            alone = s in checker.alone
            if not alone and batch_size > 1:
                try:
                    with open(s, encoding="utf-8", errors="replace") as f:
                        alone = bool(FIRST_ONLY.search(f.read()))
                except OSError:
                    alone = True
            # One program's sources only: two programs' main() would meet.
            target = re.search(r"CMakeFiles/([^/]+)\.dir/", e["command"] if "command" in e else " ".join(e["arguments"]))
            g = (tuple(cmd), cwd, target.group(1) if target else "", os.path.dirname(s), s if alone else "")
            groups.setdefault(g, []).append(s)
    work = []
    for (cmd, cwd, _, _, _), sources in groups.items():
        for i in range(0, len(sources), batch_size):
            work.append((sources[i:i + batch_size], list(cmd), cwd))
    # The biggest batches first, so that the last ones to finish are short.
    work.sort(key=lambda w: -len(w[0]))
    failed = 0
    with concurrent.futures.ThreadPoolExecutor(max_workers=jobs) as pool:
        # Batches load the standard headers precompiled (a single source is
        # checked as it stands).
        commands = {tuple(cmd): cwd for sources, cmd, cwd in work if len(sources) > 1}
        for cmd, made in zip(commands, pool.map(lambda c: checker.make_pch(list(c), commands[c]), commands)):
            if made:
                checker.pch[cmd] = made
        for results in pool.map(lambda w: checker.check_batch(*w), work):
            for _, ok, report in results:
                if not ok:
                    failed += 1
                    sys.stderr.write(report)
    checker.save_alone()
    if failed:
        print("clang-syntax: %d of %d files have clang warnings or errors" % (failed, total), file=sys.stderr)
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
