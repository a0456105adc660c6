#!/usr/bin/python3
"""Compares a mosaic with gdalbuildvrt's of the same transfers.

  mosaic_compare.py tif MOSAIC CATD...
  mosaic_compare.py tga MOSAIC CELLS CATD...
  mosaic_compare.py png MOSAIC CATD...

GDAL reads each transfer through its CATD module; its void cells (-32767),
which GDAL reads as a value, become its NoData value (-32766) first, as the
mosaic takes them; gdalbuildvrt then joins the transfers, the later one on
top. For a tif the size, geotransform, coordinate system, NoData, cell type
and every cell must be the same. For a tga (read by GDAL with its
sidecars) the size, geotransform and coordinate system; the VRT's cells
are written to CELLS (16-bit, high byte first, north row first) and the
extremes of its valid cells printed. For a png (a 16-bit heightmap, read
by GDAL with its .aux.xml) the size, geotransform and coordinate system,
NoData 0 exactly where the VRT has none, and each value times Scale plus
Offset within half a step of the VRT's cell. Prints what differs and ends with
status 1, or prints "same" and ends with 0.
"""
import os
import subprocess
import sys
import tempfile

from osgeo import gdal
import numpy

from gdal_checks import Faults

gdal.UseExceptions()


def main():
    kind, mosaic = sys.argv[1], sys.argv[2]
    cells_out = sys.argv[3] if kind == "tga" else None
    catds = sys.argv[4:] if kind == "tga" else sys.argv[3:]
    work = tempfile.mkdtemp()
    sources = []
    for i, catd in enumerate(catds):
        t = gdal.Open(catd)
        name = os.path.join(work, f"{i}.tif")
        copy = gdal.GetDriverByName("GTiff").CreateCopy(name, t)
        band = copy.GetRasterBand(1)
        a = band.ReadAsArray()
        band.WriteArray(numpy.where(a == -32767, band.GetNoDataValue(), a))
        copy = None
        sources.append(name)
    vrt = os.path.join(work, "m.vrt")
    subprocess.run(["gdalbuildvrt", "-q", vrt] + sources, check=True)
    mine, theirs = gdal.Open(mosaic), gdal.Open(vrt)
    faults = Faults("in gdalbuildvrt's")
    faults.placed_as(mine, theirs)
    mb, tb = mine.GetRasterBand(1), theirs.GetRasterBand(1)
    y = tb.ReadAsArray()
    if kind == "png":
        faults.same("NoData", mb.GetNoDataValue(), 0.0)
        if not faults:
            x = mb.ReadAsArray().astype(numpy.float64)
            scale, offset = mb.GetScale(), mb.GetOffset()
            none = y == tb.GetNoDataValue()
            if not numpy.array_equal(x == 0, none):
                faults.append(f"{int(numpy.sum((x == 0) != none))} cells "
                              "have NoData where the VRT has data or the "
                              "other way round")
            heights = x * scale + offset
            off = numpy.abs(heights - y)[~none]
            if off.size and off.max() > scale / 2 + 1e-6:
                faults.append(f"a height {off.max()} from the VRT's, more "
                              f"than half a step ({scale / 2})")
    elif kind == "tif":
        faults.same("NoData", mb.GetNoDataValue(), tb.GetNoDataValue())
        faults.same("cell type", gdal.GetDataTypeName(mb.DataType),
             gdal.GetDataTypeName(tb.DataType))
        if not faults:
            x = mb.ReadAsArray()
            wrong = numpy.argwhere(x != y)
            if len(wrong):
                r, c = wrong[0]
                faults.append(f"{len(wrong)} cells differ, the first at row "
                              f"{r} column {c}: {x[r, c]} here, {y[r, c]} "
                              "there")
    else:
        y.astype(">i2").tofile(cells_out)
        valid = y[y != tb.GetNoDataValue()]
        print(valid.min(), valid.max())
    return faults.report()


if __name__ == "__main__":
    sys.exit(main())
