// filled in by the geodesy work
