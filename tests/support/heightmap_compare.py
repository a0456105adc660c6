#!/usr/bin/python3
"""Compares the heightmaps and the PNG picture of a transfer with others'
readings of them and GDAL's own reading of the transfer.

  heightmap_compare.py PNG R16 PNG8 TGA CATD [VOID FILL]

GDAL reads the 16-bit PNG through its sidecars: the size, geotransform and
coordinate system must be the transfer's, NoData 0 exactly where the
transfer holds its void or fill value, and value * Scale + Offset every
other cell's height within half a step. Pillow reads the PNG to the same
values, numpy the raw R16 to the same again, and Pillow the 8-bit PNG to
the TGA's pixels as shown. Prints what differs and ends with status 1, or
prints "same" and ends with 0.
"""
import sys

import numpy

from osgeo import gdal
from PIL import Image

from gdal_checks import Faults

gdal.UseExceptions()


def main():
    png, r16, png8, tga, catd = sys.argv[1:6]
    void = float(sys.argv[6]) if len(sys.argv) > 6 else -32767
    fill = float(sys.argv[7]) if len(sys.argv) > 7 else -32766
    mine, theirs = gdal.Open(png), gdal.Open(catd)
    faults = Faults("in the transfer")
    faults.placed_as(mine, theirs)
    mb, tb = mine.GetRasterBand(1), theirs.GetRasterBand(1)
    faults.same("cell type", gdal.GetDataTypeName(mb.DataType), "UInt16")
    faults.same("NoData", mb.GetNoDataValue(), 0.0)
    faults.same("unit", mb.GetUnitType(), tb.GetUnitType())
    scale, offset = mb.GetScale(), mb.GetOffset()
    if faults:
        return faults.report()

    x = mb.ReadAsArray().astype(numpy.int64)
    y = tb.ReadAsArray().astype(numpy.float64)
    missing = (y == void) | (y == fill)
    wrong = numpy.argwhere(missing != (x == 0))
    if len(wrong):
        r, c = wrong[0]
        faults.append(f"{len(wrong)} cells differ in having no data, the "
                      f"first at row {r} column {c}: {x[r, c]} here, "
                      f"{y[r, c]} there")
    error = numpy.abs(numpy.where(missing, 0, x * scale + offset - y))
    if error.max() > scale / 2 * 1.000001:
        r, c = numpy.unravel_index(error.argmax(), error.shape)
        faults.append(f"heights differ by up to {error.max()} (scale "
                      f"{scale}), at row {r} column {c}")
    if (~missing).any() and (x[~missing].min() != 1 or
                             x[~missing].max() != 65535):
        faults.append(f"values {x[~missing].min()} to {x[~missing].max()}")

    pillow = numpy.array(Image.open(png)).astype(numpy.int64)
    if pillow.shape != x.shape or (pillow != x).any():
        faults.append("Pillow reads other values in the PNG")
    raw = numpy.fromfile(r16, "<u2")
    if raw.size != x.size or (raw.reshape(x.shape) != x).any():
        faults.append("numpy reads other values in the r16")

    picture = Image.open(png8)
    levels = numpy.array(picture)
    shown = numpy.array(Image.open(tga).convert("L"))
    if picture.mode != "L" or levels.shape != shown.shape:
        faults.append(f"png8: {picture.mode} {levels.shape}, the TGA "
                      f"{shown.shape}")
    elif (levels != shown).any():
        faults.append(f"png8: {(levels != shown).sum()} pixels are not the "
                      f"TGA's")
    return faults.report()



if __name__ == "__main__":
    sys.exit(main())
