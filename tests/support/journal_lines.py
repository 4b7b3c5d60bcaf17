"""The driver's journal lines for the tests' scripts, through the library's
own contract: tools/journal_lines reads a journal file into each line's
kind and fields, and makes lines from a kind and fields. A script never
writes or parses a journal phrase itself (src/journal/journal_lines.h).

A line read is a tuple: its kind ("command_sent"), then its fields as
texts, in the order journal/journal_fields.h gives them; a reply's bytes in
the escaped notation ("A:12.35 g\\r\\n"). ("unknown", "<category> :
<message>") is a line of no kind, ("no_frame", text) one without the frame.
"""
import json
import subprocess


class JournalLines:
    def __init__(self, program):
        self.program = program

    def read(self, path):
        """Each line of the journal file, as a tuple."""
        completed = subprocess.run([self.program, "read", path], capture_output=True, check=True)
        return [tuple(json.loads(line)) for line in completed.stdout.decode("utf-8", "replace").splitlines()]

    def build(self, *lines):
        """The "<category> : <message>" of each line given as (kind, field, ...)."""
        argv = [self.program, "build"]
        for index, line in enumerate(lines):
            argv += (["--"] if index else []) + [str(part) for part in line]
        completed = subprocess.run(argv, capture_output=True, check=True)
        return completed.stdout.decode("utf-8").splitlines()

    def line(self, *line):
        """One line's "<category> : <message>"."""
        return self.build(line)[0]


def of_kind(lines, kind):
    """The lines of that kind, each as its fields."""
    return [line[1:] for line in lines if line[0] == kind]
