#!/usr/bin/python3
"""Compares a heightmap with the GDAL route on the cells it was made from.

  engine_compare.py HEIGHTMAP ENGINE SOURCE MIN MAX

SOURCE is a raster GDAL reads holding the transfer's cells (its CATD
module, or a copy of its cells); a cell at -1000 or below holds no data.
GDAL's route: gdal_fillnodata's filling (no smoothing, a reach of 1000
cells, so every cell is filled), then a bilinear resampling onto the
heightmap's size whose first and last samples stand on the centres of the
first and last cells, then MIN..MAX onto 0..65535. The heightmap is read
in its engine's row order (unity: south row first, little-endian r16;
unreal: a 16-bit PNG, north row first).

Checked: where the four cells around a sample all hold data the two agree
within 2 levels; and at the floor and at 1% and 5% of the range, no more
samples lie at or below the level than in GDAL's route. Prints the
figures; ends with 1 when a check fails.
"""
import sys

from osgeo import gdal
import numpy

gdal.UseExceptions()


def levels(values, low, high):
    return numpy.clip(numpy.floor((values - low) * 65535.0 / (high - low) + 0.5),
                      0, 65535)


def main():
    path, engine, source = sys.argv[1], sys.argv[2], sys.argv[3]
    low, high = float(sys.argv[4]), float(sys.argv[5])
    # The dataset held while its band is read: GDAL frees the band with it.
    data = gdal.Open(source)
    cells = data.GetRasterBand(1).ReadAsArray().astype(numpy.float64)
    rows, cols = cells.shape
    valid = cells > -1000

    if engine == "unity":
        raw = numpy.fromfile(path, dtype="<u2")
        side = int(round(len(raw) ** 0.5))
        if side * side != len(raw):
            print(f"{len(raw)} samples make no square")
            return 1
        mine = raw.reshape(side, side)[::-1, :].astype(numpy.float64)
    else:
        d = gdal.Open(path)
        if gdal.GetDataTypeName(d.GetRasterBand(1).DataType) != "UInt16":
            print("not a 16-bit image")
            return 1
        mine = d.GetRasterBand(1).ReadAsArray().astype(numpy.float64)
    out_rows, out_cols = mine.shape

    mem = gdal.GetDriverByName("MEM").Create("", cols, rows, 1, gdal.GDT_Float32)
    band = mem.GetRasterBand(1)
    band.SetNoDataValue(-32766)
    band.WriteArray(numpy.where(valid, cells, -32766))
    gdal.FillNodata(band, None, 1000, 0)

    # The window whose pixel centres fall on the samples: sample i of n at
    # cell centre 0.5 + i (cols - 1) / (n - 1).
    sx, sy = (cols - 1) / (out_cols - 1), (rows - 1) / (out_rows - 1)
    resampled = gdal.Translate(
        "", mem, format="MEM", width=out_cols, height=out_rows,
        srcWin=[0.5 - sx / 2, 0.5 - sy / 2, out_cols * sx, out_rows * sy],
        resampleAlg="bilinear", outputType=gdal.GDT_Float32)
    theirs = levels(resampled.GetRasterBand(1).ReadAsArray().astype(numpy.float64),
                    low, high)

    # The samples whose four cells hold data: no filling reaches them.
    y = numpy.arange(out_rows) * sy
    x = numpy.arange(out_cols) * sx
    y0 = numpy.minimum(numpy.floor(y).astype(int), rows - 1)
    x0 = numpy.minimum(numpy.floor(x).astype(int), cols - 1)
    y1, x1 = numpy.minimum(y0 + 1, rows - 1), numpy.minimum(x0 + 1, cols - 1)
    inner = (valid[y0][:, x0] & valid[y0][:, x1] & valid[y1][:, x0]
             & valid[y1][:, x1])
    faults = []
    diff = numpy.abs(mine - theirs)[inner]
    print(f"size {out_cols} x {out_rows}; {inner.sum()} samples among valid "
          f"cells, the largest difference {diff.max():.0f} levels")
    if diff.max() > 2:
        faults.append("the samples among valid cells differ by more than 2")
    naive = levels(numpy.where(valid, cells, low), low, high)
    for level in (0, 655, 3277):
        ours, gdals = (mine <= level).sum(), (theirs <= level).sum()
        print(f"level <= {level}: valdoren {ours}, GDAL's route {gdals}, "
              f"cells unfilled at the floor {(naive <= level).sum()} of "
              f"{naive.size}")
        if ours > gdals:
            faults.append(f"more samples at or below level {level}")
    for f in faults:
        print(f)
    return 1 if faults else 0


if __name__ == "__main__":
    sys.exit(main())
