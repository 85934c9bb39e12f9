"""The yardstick bench_sitemaps holds the command up to: Python 3's own streaming XML parser
reading the same sitemaps, unpacked, from local files, doing nothing with them but counting the
<loc> elements. Every element is cleared once it ended, as a program streaming a large file does,
so the tree never grows and the time is the parser's.

Usage: iterparse_sitemaps.py FILE...   Prints "<loc count> <milliseconds>".
"""

import sys
import time
import xml.etree.ElementTree as ET

LOC = '{http://www.sitemaps.org/schemas/sitemap/0.9}loc'


def main(paths):
    start = time.perf_counter()
    count = 0
    for path in paths:
        for _event, element in ET.iterparse(path, events=('end',)):
            if element.tag == LOC:
                count += 1
            element.clear()
    print(count, (time.perf_counter() - start) * 1000)


if __name__ == '__main__':
    main(sys.argv[1:])
