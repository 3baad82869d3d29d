-- The demo company: the ERP's settings every request reads. The service's own tables come from
-- the schema scripts of sql/, which the demo builder runs first.
-- The ERP's decimal settings.
CREATE TABLE tganum (
  ID INTEGER PRIMARY KEY,
  importes SMALLINT NULL,
  precios SMALLINT NULL,
  cantidades SMALLINT NULL
);

UPDATE OVGateDB_Param SET WSFE_PathPDF = '' WHERE ID = 1;
INSERT INTO tganum (ID, importes, precios, cantidades) VALUES (1, 2, 4, 2);
