"""The tables the timing benchmarks make: each row printed as soon as it is
measured, so that a long run shows how far it is, and the whole table
written at the end to the file that --out names."""

import statistics


def spread_text(values, form):
    """The median and the range, "median (min to max)", each in form; "-"
    when nothing was measured."""
    if not values:
        return "-"
    return (form + " (" + form + " to " + form + ")") % (
        statistics.median(values), min(values), max(values))


class Table:
    def __init__(self, lines):
        self.lines = list(lines)

    def row(self, line):
        print(line, flush=True)
        self.lines.append(line)

    def write(self, path):
        if path:
            with open(path, "w") as out:
                out.write("\n".join(self.lines) + "\n")
