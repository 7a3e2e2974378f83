#!/usr/bin/env python3
"""Makes a large prototype for the end-to-end run and for measurements: copies an exported prototype
and adds images of random (incompressible) bytes, shown by its pages in turn.

    grow_prototype.py BASE OUT IMAGES BYTES

BASE is an exported prototype (a folder with start.html; for instance a sample as devservice stored it,
`<E2E_OUT>/store/prototypes/<id>/files`), OUT a new folder, IMAGES how many images to add and BYTES the
size of each. The images go to images/grown/ and are spread over BASE's pages (the .html files beside
start.html, but for start.html and index.html). Prints OUT's number of files and bytes.
    grow_prototype.py base /tmp/p5000 4945 20480     # with a 55-file base: 5,000 files, about 100 MB
    grow_prototype.py base /tmp/p300 300 1048576     # 300 images of 1 MB"""
import os
import shutil
import sys


def main():
    if len(sys.argv) != 5:
        print(__doc__.strip(), file=sys.stderr)
        return 2
    base, out, count, size = sys.argv[1], sys.argv[2], int(sys.argv[3]), int(sys.argv[4])
    if not os.path.isfile(os.path.join(base, "start.html")):
        print("不是导出的原型（没有 start.html）：" + base, file=sys.stderr)
        return 2
    if os.path.exists(out):
        print("输出文件夹已存在：" + out, file=sys.stderr)
        return 2
    shutil.copytree(base, out)
    pages = sorted(name for name in os.listdir(out)
                   if name.endswith(".html") and name not in ("start.html", "index.html"))
    if not pages:
        print("原型中没有页面：" + base, file=sys.stderr)
        return 2
    os.makedirs(os.path.join(out, "images", "grown"))
    tags = {page: [] for page in pages}
    for i in range(count):
        path = "images/grown/picture%05d.png" % i
        with open(os.path.join(out, path), "wb") as f:
            f.write(os.urandom(size))
        tags[pages[i % len(pages)]].append('<img src="%s"/>' % path)
    for page, images in tags.items():
        file = os.path.join(out, page)
        with open(file, encoding="utf-8") as f:
            html = f.read()
        end = html.rfind("</body>")
        with open(file, "w", encoding="utf-8") as f:
            f.write(html[:end] + "".join(images) + html[end:])
    files = total = 0
    for folder, _, names in os.walk(out):
        for name in names:
            files += 1
            total += os.path.getsize(os.path.join(folder, name))
    print("%d files, %d bytes" % (files, total))
    return 0


if __name__ == "__main__":
    sys.exit(main())
