"""What the comparison scripts share: the faults found, told against the
reading they are compared with, and the check that two rasters lie alike."""
from osgeo import osr


class Faults(list):
    """Faults, each a line; `there` names what the other reading is."""

    def __init__(self, there):
        super().__init__()
        self.there = there

    def same(self, what, a, b):
        if a != b:
            self.append(f"{what}: {a!r} here, {b!r} {self.there}")

    def placed_as(self, mine, theirs):
        """The same size, geotransform and coordinate system."""
        self.same("size", (mine.RasterXSize, mine.RasterYSize),
                  (theirs.RasterXSize, theirs.RasterYSize))
        self.same("geotransform", mine.GetGeoTransform(),
                  theirs.GetGeoTransform())
        a_srs = osr.SpatialReference(wkt=mine.GetProjection())
        b_srs = osr.SpatialReference(wkt=theirs.GetProjection())
        if not mine.GetProjection() or not a_srs.IsSame(b_srs):
            self.append("coordinate system: " + mine.GetProjection())

    def report(self):
        """Prints the faults and returns 1, or prints "same" and returns 0."""
        for f in self:
            print(f)
        if self:
            return 1
        print("same")
        return 0
