-- What the documents API reads beside the writers' tables: zones, carriers, warehouses, card
-- plans, the price-list and article columns of pricing and taxes, and the API's profiles.

CREATE TABLE GVA05 (
  COD_ZONA VARCHAR(2) PRIMARY KEY,
  NOMBRE_ZON VARCHAR(30) NULL
);

CREATE TABLE GVA24 (
  COD_TRANSP VARCHAR(10) PRIMARY KEY,
  NOMBRE_TRA VARCHAR(30) NULL
);

CREATE TABLE STA22 (
  COD_SUCURS VARCHAR(2) PRIMARY KEY,
  NOMBRE_SUC VARCHAR(30) NULL
);

CREATE TABLE SBA21 (
  ID_PLAN_TARJETA INT PRIMARY KEY,
  ID_SBA22 INT NOT NULL,
  DESC_PLAN VARCHAR(30) NULL
);

ALTER TABLE GVA14 ADD COD_ZONA VARCHAR(2) NULL;
ALTER TABLE GVA10 ADD INCLUY_IVA BIT NULL;
ALTER TABLE GVA10 ADD INCLUY_IMP BIT NULL;
ALTER TABLE GVA10 ADD DECIMALES INT NULL;
ALTER TABLE GVA41 ADD IMPORTE DECIMAL(18,2) NULL;
ALTER TABLE STA11 ADD DESC_ADIC VARCHAR(20) NULL;
ALTER TABLE STA11 ADD PERFIL VARCHAR(1) NULL;
ALTER TABLE STA11 ADD PROMO_MENU VARCHAR(1) NULL;
ALTER TABLE STA11 ADD EQUIVALE_V DECIMAL(18,7) NULL;
ALTER TABLE STA11 ADD COD_II INT NULL;
ALTER TABLE STA11 ADD COD_S_IVA INT NULL;
ALTER TABLE STA11 ADD IMPUESTO_I DECIMAL(18,4) NULL;
ALTER TABLE STA11 ADD LLEVA_DOBLE_UNIDAD_MEDIDA BIT NULL;
ALTER TABLE STA11 ADD EQUIVALENCIA_STOCK_2 DECIMAL(18,7) NULL;
ALTER TABLE SBA01 ADD ID_SBA22 INT NULL;

INSERT INTO GVA05 (COD_ZONA, NOMBRE_ZON) VALUES ('01', 'Centro'), ('02', 'Norte');
INSERT INTO GVA24 (COD_TRANSP, NOMBRE_TRA) VALUES ('01', 'Expreso Sur'), ('02', 'Retira el cliente');
INSERT INTO STA22 (COD_SUCURS, NOMBRE_SUC) VALUES ('01', 'Depósito central'), ('02', 'Sucursal norte');
INSERT INTO GVA23 (COD_VENDED, NOMBRE_VEN) VALUES ('2', 'Laura Díaz'), ('3', 'Pedro Ruiz');
INSERT INTO SBA21 (ID_PLAN_TARJETA, ID_SBA22, DESC_PLAN) VALUES (3, 1, 'VISA 3 cuotas'), (1, 1, 'VISA 1 pago');

-- Clients never disabled, with their seller and zone; one disabled since 15/03/2020.
UPDATE GVA14 SET FECHA_INHA = '19000101 00:00:00', COD_VENDED = 'V1', COD_ZONA = '01';
UPDATE GVA14 SET COD_VENDED = '2', COD_ZONA = '02' WHERE COD_CLIENT = '000002';
UPDATE GVA14 SET COD_VENDED = '3' WHERE COD_CLIENT = '000004';
UPDATE GVA14 SET FECHA_INHA = '20200315 00:00:00' WHERE COD_CLIENT = '000003';

-- List 1 includes VAT with 2 decimals; list 2 excludes taxes; list 3 includes VAT, 0 decimals.
UPDATE GVA10 SET INCLUY_IVA = 1, INCLUY_IMP = 0, DECIMALES = 2 WHERE NRO_DE_LIS = 1;
INSERT INTO GVA10 (NRO_DE_LIS, NOMBRE_LIS, INCLUY_IVA, INCLUY_IMP, DECIMALES) VALUES
  (2, 'Lista mayorista sin impuestos', 0, 0, 2),
  (3, 'Lista mostrador', 1, 0, 0);

-- Internal tax 8 %, and the VAT surcharge of 10.5 % above a taxed net of 1000.
INSERT INTO GVA41 (COD_ALICUO, DESCRIPCIO, PORCENTAJE, IMPORTE) VALUES
  (5, 'Impuesto interno 8%', 8, 0),
  (6, 'Sobretasa IVA 10,5%', 10.5, 1000);

UPDATE STA11 SET PERFIL = 'A', PROMO_MENU = 'A', EQUIVALE_V = 1, COD_IVA = 1;
UPDATE STA11 SET EQUIVALE_V = 12 WHERE COD_ARTICU = 'A001';
INSERT INTO STA11 (ID_STA11, COD_ARTICU, DESCRIPCIO, DESC_ADIC, SINONIMO, COD_BARRA, STOCK,
                   USA_PARTID, DESCARGA_NEGATIVO_VENTAS, DESCARGA_NEGATIVO_STOCK, ID_MEDIDA_STOCK,
                   ID_MEDIDA_VENTAS, ID_MEDIDA_STOCK_2, COD_IVA, COD_II, COD_S_IVA, IMPUESTO_I,
                   LLEVA_DOBLE_UNIDAD_MEDIDA, EQUIVALENCIA_STOCK_2, EQUIVALE_V, PERFIL,
                   PROMO_MENU) VALUES
  (11, 'B001', 'Yerba mate 1 kg', 'Paquete', 'YERBA', '7790001000011', 0, 0, 0, 0, 1, 1, NULL,
   2, NULL, NULL, 0, 0, 0, 1, 'V', 'A'),
  (12, 'B002', 'Bebida cola 2 l', 'Botella', 'COLA', '7790001000028', 0, 0, 0, 0, 1, 1, NULL,
   1, 5, NULL, 5, 0, 0, 1, 'V', 'M'),
  (13, 'B003', 'Cemento 50 kg', 'Bolsa', 'CEMENTO', '7790001000035', 0, 0, 0, 0, 1, 1, NULL, 1,
   NULL, 6, 0, 0, 0, 1, 'A', 'A'),
  (14, 'B004', 'Queso en horma', NULL, NULL, NULL, 0, 0, 0, 0, 1, 1, 2, 1, 5, NULL, 0, 1, 4.5, 1,
   'V', 'A'),
  (15, 'B005', 'Artículo de compras', NULL, NULL, NULL, 0, 0, 0, 0, 1, 1, NULL, 1, NULL, NULL, 0,
   0, 0, 1, 'P', 'A');
INSERT INTO GVA17 (NRO_DE_LIS, COD_ARTICU, PRECIO) VALUES
  (1, 'B001', 110.5), (1, 'B002', 121), (1, 'B003', 12100), (1, 'B004', 100),
  (2, 'A001', 10), (2, 'B001', 100), (3, 'A001', 12.1);

UPDATE SBA01 SET ID_SBA22 = 1 WHERE COD_CTA = 3;

-- A talonario whose vouchers name a ticket template (2 copies, printer 5) and a report
-- template; pieces of a ticket entry after the third are ignored, so the report entry may follow.
UPDATE GVA43 SET OBSERVACIONES = 'Mostrador TYP:ticket.typ, 2, 5,
FR3:comprobante.fr3' WHERE TALONARIO = 1;

-- SUPERVISOR works with every list; VENDEDOR only with seller V1's clients of zone 01.
INSERT INTO OVGateDB_Perfil (codigo_perfil, desc_perfil, tipo_asiento, ingreso_comprobante,
                             cobro_comprobante, cliente_vendedor, talonarios, listas_precio,
                             condiciones_venta, transportes, depositos, vendedores, zonas,
                             cuentas_fondo, pdf_factura, typ_factura, copias_factura) VALUES
  (1, 'Supervisor', '01', 1, 1, 0, '1, 2, 3, 4, 5, 6', '1, 2, 3', '1, 2', '01, 02', '01, 02',
   'V1, 2, 3', '', '1, 2, 3, 4', 'comprobante.fr3', 'ticket.typ', 1),
  (2, 'Vendedor', '01', 1, 0, 1, '2', '1, 3', '1', '', '01', 'V1', '01', '1', '', '', 0);

INSERT INTO OVGateDB_Usuario (codigo_perfil, usuario, codigo_vendedor, cuenta_fondo) VALUES
  (1, 'SUPERVISOR', NULL, 1),
  (2, 'VENDEDOR', 'V1', NULL);

INSERT INTO OVGateDB_Cliente (codigo_perfil, cod_client) VALUES (2, '000001');

-- Read-back of stored documents: the columns the replies show.
ALTER TABLE GVA14 ADD IVA_L VARCHAR(1) NULL;
ALTER TABLE GVA14 ADD II_L VARCHAR(1) NULL;
ALTER TABLE GVA14 ADD TELEFONO_1 VARCHAR(30) NULL;
ALTER TABLE GVA14 ADD TELEFONO_2 VARCHAR(30) NULL;
ALTER TABLE GVA38 ADD TELEFONO_1 VARCHAR(30) NULL;
ALTER TABLE GVA38 ADD TELEFONO_2 VARCHAR(30) NULL;
ALTER TABLE GVA08 ADD LEYENDA_2 VARCHAR(60) NULL;
ALTER TABLE GVA08 ADD LEYENDA_3 VARCHAR(60) NULL;
ALTER TABLE GVA08 ADD LEYENDA_4 VARCHAR(60) NULL;
ALTER TABLE GVA08 ADD LEYENDA_5 VARCHAR(60) NULL;
ALTER TABLE GVA21 ADD LEYENDA_2 VARCHAR(60) NULL;
ALTER TABLE GVA21 ADD LEYENDA_3 VARCHAR(60) NULL;
ALTER TABLE GVA21 ADD LEYENDA_4 VARCHAR(60) NULL;
ALTER TABLE GVA21 ADD LEYENDA_5 VARCHAR(60) NULL;

UPDATE GVA14 SET IVA_L = 'S', II_L = 'N', TELEFONO_1 = '261-4200000';
