#!/usr/bin/python3
"""Compares a GeoTIFF with GDAL's own reading of the transfer it came from.

  gdal_compare.py GEOTIFF CATD [VOID FILL]

GDAL reads both; the size, geotransform, coordinate system, NoData value,
unit and cell type must be the same, and every cell: where the transfer
holds its void or fill value the GeoTIFF holds NoData. Prints what differs
and ends with status 1, or prints "same" and ends with 0.
"""
import sys

from osgeo import gdal
import numpy

from gdal_checks import Faults

gdal.UseExceptions()


def main():
    mine, theirs = gdal.Open(sys.argv[1]), gdal.Open(sys.argv[2])
    void = float(sys.argv[3]) if len(sys.argv) > 3 else -32767
    fill = float(sys.argv[4]) if len(sys.argv) > 4 else -32766
    faults = Faults("in the transfer")
    faults.placed_as(mine, theirs)
    mb, tb = mine.GetRasterBand(1), theirs.GetRasterBand(1)
    faults.same("NoData", mb.GetNoDataValue(), tb.GetNoDataValue())
    faults.same("unit", mb.GetUnitType(), tb.GetUnitType())
    faults.same("cell type", gdal.GetDataTypeName(mb.DataType),
         gdal.GetDataTypeName(tb.DataType))
    if not faults:
        x, y = mb.ReadAsArray(), tb.ReadAsArray()
        missing = (y == void) | (y == fill)
        expected = numpy.where(missing, tb.GetNoDataValue(), y)
        wrong = numpy.argwhere(x != expected)
        if len(wrong):
            r, c = wrong[0]
            faults.append(f"{len(wrong)} cells differ, the first at row {r} "
                          f"column {c}: {x[r, c]} here, {y[r, c]} there")
    return faults.report()


if __name__ == "__main__":
    sys.exit(main())
